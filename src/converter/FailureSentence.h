#pragma once

#include <QString>

// A failed row shows one plain sentence; ffmpeg's own last lines (paths, codec
// names, addresses) stay for Show Details.
namespace FailureSentence {

// The sentence for ffmpeg's last lines. `source` is the file it read: the same
// error means one thing on the file read and another on the one written.
QString of(const QString &toolLines, const QString &source);

// The sentence when no rule explains the tool's lines.
QString unexplained();

}  // namespace FailureSentence
