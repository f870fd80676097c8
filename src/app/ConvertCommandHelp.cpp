/*
 * Builds the help text for the convert command. It has a fixed usage and options block, one line
 * for each --max-size choice, the targets for each input kind, and the exit statuses. The size and
 * format lists are read from ConvertOptions and ConvertTarget at call time, so the text lists
 * whatever those report.
 */
#include "app/ConvertCommandHelp.h"

#include "engine/ConvertTypes.h"

QString convertCommandHelp()
{
    QString text = QStringLiteral(
        "Usage: zentrova-media convert --to ID [--quality best|balanced|small] [--max-size N]\n"
        "                              [--output-dir DIR] [--estimate] PATHS…\n"
        "\n"
        "Converts files, and the files of folders and their subfolders, without changing the\n"
        "originals. Results are saved next to each original (or in DIR) under a free name.\n"
        "\n"
        "  --to ID           the output format (below)\n"
        "  --quality Q       best, balanced (default) or small\n"
        "  --max-size N      largest video height or picture side (below)\n"
        "  --output-dir DIR  save into DIR instead of next to the originals\n"
        "  --estimate        print the expected output sizes instead of converting\n"
        "                    (for every format of each file when --to is not given)\n"
        "  -h, --help        show this text\n"
        "\n"
        "Sizes for --max-size:\n");
    // A negative field width makes arg left-align and pad to 12 characters, so every title starts
    // in the same column. The two-string arg fills %2 and %3 in one pass, and only size 0 gets "
    // (default)". For example, 720 prints as "    720" padded to 12 characters, followed by its
    // title.
    for (const int size : ConvertOptions::sizeChoices())
        text += QStringLiteral("    %1%2%3\n")
                    .arg(size, -12)
                    .arg(ConvertOptions::sizeTitle(size), size == 0 ? QStringLiteral(" (default)") : QString());
    text += QStringLiteral("\nFormats by kind of input (the first is the usual choice):\n");
    // Each kind gets a heading made from its title, followed by its targets.
    for (const ConvertKind &kind : ConvertKind::allCases()) {
        text += QStringLiteral("\n  %1:\n").arg(kind.title());
        // Target ids are padded to 12 characters in the same way, so the titles under each kind
        // line up.
        for (const ConvertTarget &target : ConvertTarget::targets(kind))
            text += QStringLiteral("    %1%2\n").arg(target.id, -12).arg(target.title);
    }
    text += QStringLiteral("\nThe exit status is 0 when every file was converted, 1 when any failed or was\n"
                           "stopped, 2 when the command line is wrong.\n");
    return text;
}
