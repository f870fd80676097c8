#pragma once

#include <QString>

// The one place where a tool's failure becomes the sentence the user reads. ffmpeg's
// own last lines (paths, codec names, addresses) are no sentence: the window keeps them
// for Show Details, the terminal prints them under the sentence.
namespace FailureSentence {

// Who reads the sentence: what is said when no rule explains the tool's lines depends
// on what else they are shown.
enum class Reader {
    window,  // a converter row, with Show Details beside it
    terminal,  // the command line, which prints the tool's lines after it
    player,  // a file converted to be played: only the source's damage is explained
};

// The sentence for ffmpeg's last lines. `source` is the file it read: the same error
// means one thing on the file read and another on the one written. `rewrap` when the
// conversion copied the streams as they are.
QString of(const QString &toolLines, const QString &source, Reader reader, bool rewrap = false);

// A rewrap refused before it ran: the source's codecs don't go into MP4.
QString rewrapRefused();

}  // namespace FailureSentence
