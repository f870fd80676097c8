#pragma once

struct CodecCalls;

// Loads the codecs module once, on the first call from any thread. A program whose
// module is missing or from another build cannot decode a picture: it says so and
// ends, rather than fail every picture as if the files were damaged.
namespace CodecModule {
const CodecCalls &calls();
}
