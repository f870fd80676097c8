#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class JobControl;

// One headless LibreOffice conversion with a throw-away profile, so several can run
// at once and none touches the user's own LibreOffice settings or running instance.
// Blocks until LibreOffice exits; safe on any thread. LibreOffice runs in a process
// group of its own that is killed, all of it, when it takes too long, when a stop is
// requested through `control`, or when the thread that started it goes.
namespace LibreOffice {

struct Outcome
{
    std::optional<QByteArray> data;  // the converted file's bytes
    bool unreadable = false;  // LibreOffice could not load the input
    bool stopped = false;  // killed on request
    QString error;  // why there is no data
};

// `ext` is the output extension: "pdf", "docx", "doc", "odt", "rtf", "html" or "txt".
// `htmlInput` opens the input as a text document rather than a web page.
Outcome convert(const QString &input, const QString &ext, bool htmlInput = false, const JobControl *control = nullptr);

}  // namespace LibreOffice
