/*
 * Tests the picture side of Converting against real files made on the fly in a temporary folder.
 * The tests check sizes after scaling, the libvips loader that reads each output back, sampled
 * colours, EXIF turning, transparency, JPEG quality, GIF first frames and PDF building. They also
 * check the exact user-facing message for bad, missing, huge or unwritable input and output. Each
 * data-driven slot pairs with its _data table through QFETCH. Most checks also confirm that the
 * input's SHA-256 is unchanged and that a failed conversion leaves no output file behind.
 */
#include "support/ConverterFixtures.h"

#include "converter/Converting.h"
#include "engine/ConvertTypes.h"

#include <QtConcurrent>
#include <QtTest>

using namespace ConverterFixtures;

namespace {

// Maps a target ID to the libvips loader name that readPicture reports for files of that format;
// BMP and ICO both come back through the generic magick loader.
QString loaderFor(const QString &targetID)
{
    // Built once on first call and shared by every test row after that.
    static const QHash<QString, QString> loaders {
        {QStringLiteral("jpeg"), QStringLiteral("jpegload")},     {QStringLiteral("png"), QStringLiteral("pngload")},
        {QStringLiteral("heic"), QStringLiteral("heifload")},     {QStringLiteral("tiff"), QStringLiteral("tiffload")},
        {QStringLiteral("bmp"), QStringLiteral("magickload")},    {QStringLiteral("ico"), QStringLiteral("magickload")},
        {QStringLiteral("gif-still"), QStringLiteral("gifload")},
    };
    // Returns an empty string for any ID not in the table, so a row using such a target would fail
    // the loader comparison.
    return loaders.value(targetID);
}

// PNG's chunk checksum (CRC-32, as zlib computes it).
quint32 crc32Of(const char *data, qsizetype length)
{
    // Runs bit by bit over the reflected polynomial, starting from all ones and inverting at the
    // end, so the value matches what a PNG reader recomputes for the chunk.
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < length; ++i) {
        // Each byte is folded into the low bits; the inner loop then shifts eight times, applying
        // the polynomial whenever the bit shifted out was set.
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `width` x `height`: the header is all a size
// check may read, so the few real pixels behind it never matter.
QString pictureClaiming(const QString &path, quint32 width, quint32 height)
{
    // Starts from a real 16 x 16 PNG so that the signature, chunk layout and pixel data stay valid
    // and only the size fields lie.
    if (makePicture(path, 16, 16, Qt::blue).isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return {};
    // ReadWrite lets the whole file be patched in memory and written back over itself; the length
    // never changes, so no truncation is needed.
    QByteArray png = file.readAll();
    // Signature (8), chunk length (4), "IHDR" (4), then width and height.
    if (png.mid(12, 4) != "IHDR")
        return {};
    // PNG stores integers big-endian; width sits at byte 16 and height at byte 20, right after the
    // four-byte "IHDR" type.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The CRC covers the chunk type and its 13 data bytes (4 + 13 = 17 bytes from offset 12).
    // Without recomputing it, a loader would reject the header before any size check ran.
    const quint32 crc = crc32Of(png.constData() + 12, 4 + 13);
    // 12 + 17 = 29 is where the IHDR CRC starts.
    qToBigEndian(crc, png.data() + 29);
    file.seek(0);
    // A short write returns an empty path, which the caller treats as setup failure.
    return file.write(png) == png.size() ? path : QString();
}

// Part of the expected read-only folder messages, which name the application.
const QString appName = QStringLiteral("Zentrova Media");

}  // namespace

// Every slot writes into the same temporary folder m_dir, so file names are made distinct per row
// where rows could otherwise collide.
class TestConvertImage : public QObject
{
    Q_OBJECT

private slots:
    // Every other test writes through m_dir, so nothing can run if it could not be created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs after every test function, so the magick writer is unblocked again even when
    // blockedWriter returns early on a failed check.
    void cleanup() { vips_operation_block_set("VipsForeignSaveMagick", FALSE); }

    void scalesToTheLimit_data();
    void scalesToTheLimit();
    void readsCommonFormats_data();
    void readsCommonFormats();
    void followsExifOrientation_data();
    void followsExifOrientation();
    void transparency_data();
    void transparency();
    void jpegQuality_data();
    void jpegQuality();
    void animatedGifGivesItsFirstFrame_data();
    void animatedGifGivesItsFirstFrame();
    void pictureToPDF();
    void picturesToPDFSkipsBrokenOnes();
    void picturesToPDFWithNothingUsable();
    void badInput_data();
    void badInput();
    void unwritableOutput_data();
    void unwritableOutput();
    void fullDisk_data();
    void fullDisk();
    void refusesHugePictures_data();
    void refusesHugePictures();
    void blockedWriter_data();
    void blockedWriter();
    void runsOnTwoThreadsAtOnce();

private:
    // Resolves a bare name inside the per-run temporary folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

// The expected size keeps the aspect ratio, with the longer side at most maxSize; a maxSize of 0
// keeps the original size, and smaller pictures are never enlarged.
void TestConvertImage::scalesToTheLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QSize>("expected");

    // 4000 is the long side: 1080 / 4000 = 0.27, and 3000 x 0.27 = 810.
    QTest::newRow("4000x3000 photo to jpeg at 1080") << 4000 << 3000 << "jpeg" << 1080 << QSize(1080, 810);
    QTest::newRow("800x600 is not enlarged to 1080") << 800 << 600 << "jpeg" << 1080 << QSize(800, 600);
    QTest::newRow("original size kept") << 1234 << 567 << "png" << 0 << QSize(1234, 567);
    // In portrait the height is the long side: 720 / 1600 = 0.45, and 600 x 0.45 = 270.
    QTest::newRow("portrait to png at 720") << 600 << 1600 << "png" << 720 << QSize(270, 720);
    QTest::newRow("tiff smaller than 4K stays") << 1000 << 500 << "tiff" << 2160 << QSize(1000, 500);
    QTest::newRow("heic at 480") << 1280 << 960 << "heic" << 480 << QSize(480, 360);
    QTest::newRow("bmp at 480") << 640 << 480 << "bmp" << 480 << QSize(480, 360);
    QTest::newRow("gif-still at 720") << 1440 << 720 << "gif-still" << 720 << QSize(720, 360);
    // ICO has its own 256 ceiling that applies even at maxSize 0: 1000 x 500 halves to 256 x 128
    // (0.256 x 500 = 128).
    QTest::newRow("ico at original size is capped at 256") << 1000 << 500 << "ico" << 0 << QSize(256, 128);
    QTest::newRow("ico at 480 is capped at 256") << 1000 << 500 << "ico" << 480 << QSize(256, 128);
    QTest::newRow("small ico is not enlarged") << 100 << 50 << "ico" << 0 << QSize(100, 50);
}

// One input per size is made, converted and then read back; both the reported loader and the
// centre colour are checked.
void TestConvertImage::scalesToTheLimit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, targetID);
    QFETCH(int, maxSize);
    QFETCH(QSize, expected);

    const QString input = makePicture(path(QStringLiteral("in-%1x%2.jpg").arg(width).arg(height)), width, height,
                                      QColor(30, 120, 200));
    QVERIFY(!input.isEmpty());
    // Taken before conversion so that the later comparison proves the input file was only read.
    const QByteArray before = sha256(input);
    const ConvertTarget t = target(targetID);
    // The data tag keeps outputs of different rows apart.
    const QString output = path(QStringLiteral("%1-%2.%3").arg(QTest::currentDataTag(), targetID, t.ext));

    const std::optional<ConvertError> error = Converting::convertImage(input, output, t, options(maxSize));
    QCOMPARE(messageOf(error), QString());

    const std::optional<PictureInfo> info = readPicture(output);
    QVERIFY(info);
    // Confirms the output really is in the target format, whatever its extension says.
    QCOMPARE(info->loader, loaderFor(targetID));
    QCOMPARE(QSize(info->width, info->height), expected);
    QCOMPARE(sha256(input), before);
    const std::optional<QColor> centre = pixel(output, expected.width() / 2, expected.height() / 2);
    QVERIFY(centre);
    // GIF's palette quantises colours more coarsely, so its tolerance is doubled.
    QVERIFY2(near(*centre, QColor(30, 120, 200), targetID == QLatin1String("gif-still") ? 24 : 12),
             qPrintable(centre->name()));
}

// Each extension becomes one row; makePicture writes each of them in its own format.
void TestConvertImage::readsCommonFormats_data()
{
    QTest::addColumn<QString>("ext");
    for (const char *ext : {"bmp", "ico", "gif", "heic", "tif", "webp", "png", "jpg"})
        QTest::newRow(ext) << QString::fromLatin1(ext);
}

// Each format is read under an ordinary name and under a name with brackets that ends in "]", and
// both must scale 200 x 100 down to 100 x 50.
void TestConvertImage::readsCommonFormats()
{
    QFETCH(QString, ext);
    // A file name ending in "]" is read through the non-file path as well.
    for (const QString &name : {QStringLiteral("format.") + ext, QStringLiteral("format [1].") + ext + "]"}) {
        const QString input = path(name);
        // The source is rewritten on every pass so that each name starts from a fresh copy.
        QVERIFY(!makePicture(path(QStringLiteral("format-src.") + ext), 200, 100, QColor(220, 40, 40)).isEmpty());
        // QFile::copy refuses to overwrite an existing file, so the previous copy must be removed
        // first.
        QFile::remove(input);
        QVERIFY(QFile::copy(path(QStringLiteral("format-src.") + ext), input));
        const QString output = path(QStringLiteral("format-out.png"));
        QCOMPARE(messageOf(Converting::convertImage(input, output, target(QStringLiteral("png")), options(100))),
                 QString());
        const std::optional<PictureInfo> info = readPicture(output);
        QVERIFY(info);
        // At maxSize 100 the 200-wide side becomes 100 and the height halves to 50.
        QCOMPARE(QSize(info->width, info->height), QSize(100, 50));
        QVERIFY2(near(*pixel(output, 50, 25), QColor(220, 40, 40), 20), qPrintable(pixel(output, 50, 25)->name()));
        // Removed so that the next name's output is freshly written rather than left over.
        QFile::remove(output);
    }
}

// The fixture is stored 400 x 200 with an orientation tag that turns it upright to 200 x 400. At a
// limit of 200 that becomes 100 x 200.
void TestConvertImage::followsExifOrientation_data()
{
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("original size") << 0 << QSize(200, 400);
    QTest::newRow("limited to 200") << 200 << QSize(100, 200);
}

void TestConvertImage::followsExifOrientation()
{
    QFETCH(int, maxSize);
    QFETCH(QSize, expected);
    // Sizes are given as stored, before the EXIF turn.
    const QString input = makeRotatedJPEG(path(QStringLiteral("sideways.jpg")), 400, 200);
    QVERIFY(!input.isEmpty());
    const QString output = path(QStringLiteral("upright-%1.png").arg(maxSize));

    QCOMPARE(messageOf(Converting::convertImage(input, output, target(QStringLiteral("png")), options(maxSize))),
             QString());

    const std::optional<PictureInfo> info = readPicture(output);
    QVERIFY(info);
    QCOMPARE(QSize(info->width, info->height), expected);
    // Stored with red on the left; turned clockwise, red is on top.
    QVERIFY(near(*pixel(output, expected.width() / 2, expected.height() / 8), Qt::red, 30));
    // Samples at one eighth and seven eighths of the height, away from the border between the two
    // colours.
    QVERIFY(near(*pixel(output, expected.width() / 2, expected.height() * 7 / 8), Qt::blue, 30));
}

// Formats without an alpha channel must come out flattened onto white; the others must keep the
// clear area clear.
void TestConvertImage::transparency_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<bool>("keepsAlpha");
    QTest::newRow("jpeg flattens on white") << "jpeg" << false;
    QTest::newRow("bmp flattens on white") << "bmp" << false;
    QTest::newRow("png keeps transparency") << "png" << true;
    QTest::newRow("tiff keeps transparency") << "tiff" << true;
    QTest::newRow("heic keeps transparency") << "heic" << true;
}

void TestConvertImage::transparency()
{
    QFETCH(QString, targetID);
    QFETCH(bool, keepsAlpha);
    // The final true asks for a transparent area on the left half; the green part on the right
    // stays opaque.
    const QString input = makePicture(path(QStringLiteral("clear-left.png")), 200, 100, QColor(0, 160, 0), true);
    QVERIFY(!input.isEmpty());
    // Guards the fixture itself: without alpha in the input, the row would prove nothing.
    QVERIFY(readPicture(input)->alpha);
    const ConvertTarget t = target(targetID);
    const QString output = path(QStringLiteral("transparency.") + t.ext);

    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), QString());

    const std::optional<PictureInfo> info = readPicture(output);
    QVERIFY(info);
    QCOMPARE(info->alpha, keepsAlpha);
    // x = 30 lies in the clear half and x = 170 in the solid half of the 200-wide picture.
    const QColor clear = *pixel(output, 30, 50);
    const QColor solid = *pixel(output, 170, 50);
    if (keepsAlpha) {
        // Allows a little alpha for encoders that do not store exactly zero.
        QVERIFY2(clear.alpha() <= 8, qPrintable(QString::number(clear.alpha())));
    } else {
        // Here the clear area must be white, not black or green.
        QVERIFY2(near(clear, Qt::white), qPrintable(clear.name(QColor::HexArgb)));
    }
    QVERIFY2(near(solid, QColor(0, 160, 0)), qPrintable(solid.name(QColor::HexArgb)));
}

// Each ConvertQuality value must reach the JPEG encoder as the given libvips Q value.
void TestConvertImage::jpegQuality_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("vipsQ");
    QTest::newRow("best is 0.95") << int(ConvertQuality::best) << 95;
    QTest::newRow("balanced is 0.82") << int(ConvertQuality::balanced) << 82;
    QTest::newRow("small is 0.6") << int(ConvertQuality::small) << 60;
}

void TestConvertImage::jpegQuality()
{
    QFETCH(int, quality);
    QFETCH(int, vipsQ);
    const QString input = makePicture(path(QStringLiteral("quality.png")), 320, 240, QColor(200, 50, 50));
    const QString output = path(QStringLiteral("quality-%1.jpg").arg(vipsQ));

    QCOMPARE(messageOf(Converting::convertImage(input, output, target(QStringLiteral("jpeg")),
                                                options(0, ConvertQuality::Value(quality)))),
             QString());

    // The encoder's quantisation table tells which quality it was asked for.
    const QList<int> table = luminanceTable(output);
    // A baseline JPEG luminance table has 8 x 8 = 64 entries.
    QCOMPARE(table.size(), 64);
    const int sum = std::accumulate(table.begin(), table.end(), 0);
    // standardLuminanceSum gives the table sum expected for a Q value, so a match shows which Q
    // the encoder used.
    QCOMPARE(sum, standardLuminanceSum(vipsQ));
    // Also shows the three sums differ, so a match cannot be confused with another quality.
    for (int other : {95, 82, 60})
        if (other != vipsQ)
            QVERIFY(sum != standardLuminanceSum(other));
}

// A still target must take only the first frame of a two-frame GIF, for both PNG and still GIF.
void TestConvertImage::animatedGifGivesItsFirstFrame_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::newRow("png") << "png";
    QTest::newRow("gif-still") << "gif-still";
}

void TestConvertImage::animatedGifGivesItsFirstFrame()
{
    QFETCH(QString, targetID);
    const QString input = makeAnimatedGIF(path(QStringLiteral("moving.gif")), 64, 48);
    QVERIFY(!input.isEmpty());
    QCOMPARE(readPicture(input)->height, 48);
    // Confirms the fixture really has two frames before the conversion is judged.
    QCOMPARE(readPicture(input)->pages, 2);
    const ConvertTarget t = target(targetID);
    const QString output = path(QStringLiteral("first-frame.") + t.ext);

    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), QString());

    const std::optional<PictureInfo> info = readPicture(output);
    QVERIFY(info);
    QCOMPARE(QSize(info->width, info->height), QSize(64, 48));
    // One page means the animation was dropped, not carried into the still GIF.
    QCOMPARE(info->pages, 1);
    // The centre colour shows which frame was kept.
    QVERIFY(near(*pixel(output, 32, 24), Qt::red, 30));
}

// A single picture becomes a one-page PDF whose page size in points equals the pixel size.
void TestConvertImage::pictureToPDF()
{
    const QString input = makePicture(path(QStringLiteral("for-pdf.png")), 300, 200, Qt::red);
    const QString output = path(QStringLiteral("one-page.pdf"));

    QCOMPARE(messageOf(Converting::convertImage(input, output, target(QStringLiteral("pdf")), options(0))), QString());

    const std::unique_ptr<Poppler::Document> document = openPDF(output);
    QVERIFY(document);
    QCOMPARE(document->numPages(), 1);
    // At maxSize 0 the 300 x 200 picture gives a 300 x 200 point page.
    QCOMPARE(document->page(0)->pageSizeF(), QSizeF(300, 200));
    // At 72 dpi one pixel is one point, so (150, 100) is the page centre.
    const QImage rendered = document->page(0)->renderToImage(72, 72);
    QVERIFY(near(rendered.pixelColor(150, 100), Qt::red, 20));
}

// The third "picture" is text repeated 40 times under a .jpg name. picturesToPDF must skip it and
// still make four pages, scaled to 480 and in the given order.
void TestConvertImage::picturesToPDFSkipsBrokenOnes()
{
    const QStringList pictures {
        makePicture(path(QStringLiteral("p1.jpg")), 300, 200, Qt::red),
        makePicture(path(QStringLiteral("p2.png")), 200, 300, Qt::green),
        writeFile(path(QStringLiteral("p3.jpg")), QByteArray("this is not a picture at all").repeated(40)),
        makePicture(path(QStringLiteral("p4.tif")), 500, 500, Qt::blue),
        makePicture(path(QStringLiteral("p5.png")), 640, 480, Qt::yellow, true),
    };
    // Any fixture that failed to be written shows as an empty path.
    QVERIFY(!pictures.contains(QString()));
    QList<QByteArray> before;
    for (const QString &picture : pictures)
        before << sha256(picture);
    const QString output = path(QStringLiteral("Pictures.pdf"));

    QCOMPARE(messageOf(Converting::picturesToPDF(pictures, output, options(480))), QString());

    const std::unique_ptr<Poppler::Document> document = openPDF(output);
    QVERIFY(document);
    QCOMPARE(document->numPages(), 4);
    // Expected pages at maxSize 480: 300 x 200 and 200 x 300 stay, 500 x 500 becomes 480 x 480,
    // and 640 x 480 becomes 480 x 360.
    const QList<QSizeF> sizes {{300, 200}, {200, 300}, {480, 480}, {480, 360}};
    const QList<QColor> colours {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int page = 0; page < 4; ++page) {
        QCOMPARE(document->page(page)->pageSizeF(), sizes[page]);
        const QImage rendered = document->page(page)->renderToImage(72, 72);
        // Samples three quarters across, where the transparent picture on the last page is opaque.
        const QColor centre = rendered.pixelColor(int(sizes[page].width() * 3 / 4), rendered.height() / 2);
        QVERIFY2(near(centre, colours[page], 20), qPrintable(centre.name()));
    }
    // No input, good or broken, may be changed.
    for (int i = 0; i < pictures.size(); ++i)
        QCOMPARE(sha256(pictures[i]), before[i]);
}

// With no readable picture at all, picturesToPDF must fail as a whole and leave no PDF behind.
void TestConvertImage::picturesToPDFWithNothingUsable()
{
    const QStringList pictures {writeFile(path(QStringLiteral("junk1.png")), QByteArray(500, 'x')),
                                path(QStringLiteral("missing.png"))};
    const QString output = path(QStringLiteral("nothing.pdf"));
    // Both a junk file and a path that does not exist count as unusable.
    QCOMPARE(messageOf(Converting::picturesToPDF(pictures, output, options(0))),
             QStringLiteral("The PDF couldn't be made."));
    QVERIFY(!QFileInfo::exists(output));
}

void TestConvertImage::badInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    const QString cannotOpen = QStringLiteral("This picture couldn't be opened.");
    const QString cannotRead = QStringLiteral("This picture couldn't be read.");
    // Files that cannot be opened at all share one message. Files that open but whose pixels fail
    // to decode get the "couldn't be read" message.
    QTest::newRow("random bytes named .jpg") << "random.jpg" << cannotOpen;
    QTest::newRow("empty file") << "empty.png" << cannotOpen;
    QTest::newRow("zip archive") << "archive.zip" << cannotOpen;
    QTest::newRow("missing file") << "missing.png" << cannotOpen;
    QTest::newRow("png with damaged pixel data") << "damaged.png" << cannotRead;
    QTest::newRow("truncated jpeg") << "truncated.jpg" << cannotRead;
}

// Builds the row's broken input, then tries it against JPEG, PNG and PDF targets. None of them may
// leave an output file.
void TestConvertImage::badInput()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString input = path(name);
    if (name == QLatin1String("random.jpg")) {
        // The formula gives a fixed byte pattern that matches no picture format, so every run sees
        // the same input.
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(char((i * 7919 + 13) % 251));
        writeFile(input, bytes);
    } else if (name == QLatin1String("empty.png")) {
        writeFile(input, {});
    } else if (name == QLatin1String("archive.zip")) {
        const QString inside = writeFile(path(QStringLiteral("inside.txt")), "hello");
        // Needs the zip command on the path; -j stores the file without its folder.
        QCOMPARE(TestSupport::run(QStringLiteral("zip"), {QStringLiteral("-qj"), input, inside}), 0);
    } else if (name == QLatin1String("damaged.png")) {
        QFile::remove(input);
        const QString good = makeNoisyPicture(path(QStringLiteral("good.png")), 256, 256);
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QVERIFY(readPicture(good));
        // Flipping 64 bytes halfway through keeps the signature and header intact, so the file
        // opens but its compressed pixels fail.
        const qsizetype middle = bytes.size() / 2;
        for (qsizetype i = middle; i < middle + 64; ++i)
            bytes[i] = char(bytes[i] ^ 0x5a);
        writeFile(input, bytes);
    } else if (name == QLatin1String("truncated.jpg")) {
        const QString good = makeNoisyPicture(path(QStringLiteral("good.jpg")), 400, 300);
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Half a JPEG keeps a valid header but ends partway through the scan.
        writeFile(input, file.read(file.size() / 2));
    }
    for (const QString &id : {QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("pdf")}) {
        const ConvertTarget t = target(id);
        const QString output = path(QStringLiteral("bad-out.") + t.ext);
        // A picture read failure becomes the PDF's general failure message for the PDF target; an
        // open failure keeps its own text.
        const QString expected = id == QLatin1String("pdf")
                && message == QLatin1String("This picture couldn't be read.")
            ? QStringLiteral("The PDF couldn't be made.")
            : message;
        QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), expected);
        // One output name serves all three targets, so this also shows that no failed attempt left
        // a file behind.
        QVERIFY(!QFileInfo::exists(output));
    }
}

void TestConvertImage::unwritableOutput_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("message");
    // Joined after the application name to form the read-only message.
    const QString notAllowed = QStringLiteral(" isn't allowed to save in that folder. Choose another folder.");
    QTest::newRow("jpeg into a missing folder")
        << "jpeg" << false << "The picture couldn't be saved. The folder to save in isn't there.";
    QTest::newRow("png into a read-only folder")
        << "png" << true << "The picture couldn't be saved. " + appName + notAllowed;
    QTest::newRow("pdf into a read-only folder")
        << "pdf" << true << "The PDF couldn't be made. " + appName + notAllowed;
    // The output path itself goes unused for this row; the test builds a name that is too long
    // instead.
    QTest::newRow("name too long") << "png" << false
                                   << "The picture couldn't be saved. The name is too long for that folder.";
}

// The default output goes into folders that do not exist; other rows swap in a name that is too
// long or a folder that cannot be written.
void TestConvertImage::unwritableOutput()
{
    QFETCH(QString, targetID);
    QFETCH(bool, readOnly);
    QFETCH(QString, message);
    const QString input = makePicture(path(QStringLiteral("to-nowhere.png")), 120, 80, Qt::red);
    const ConvertTarget t = target(targetID);
    std::unique_ptr<ReadOnlyFolder> folder;
    QString output = path(QStringLiteral("no/such/folder/out.") + t.ext);
    // 300 characters is longer than common file systems allow for one name.
    if (message.contains(QLatin1String("too long")))
        output = path(QString(300, QLatin1Char('n')) + QLatin1Char('.') + t.ext);
    if (readOnly) {
        // Held in a unique_ptr so that the folder lives until the end of the test.
        folder = std::make_unique<ReadOnlyFolder>(path(QStringLiteral("locked")));
        // Some environments, for example running as root, can still write into such a folder, so
        // the test skips instead of failing.
        if (!folder->usable())
            QSKIP("cannot make a read-only folder here");
        output = folder->path() + QStringLiteral("/out.") + t.ext;
    }
    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), message);
    QVERIFY(!QFileInfo::exists(output));
    // No temporary or partial file may remain in the locked folder either.
    if (readOnly)
        QCOMPARE(QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Both rows write into a full disk; the image writer and the PDF writer each need their own
// disk-full message.
void TestConvertImage::fullDisk_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<QString>("message");
    QTest::newRow("tiff") << "tiff"
                          << "The picture couldn't be saved. The disk is full.";
    QTest::newRow("pdf") << "pdf"
                         << "The PDF couldn't be made. The disk is full.";
}

// The refusal must come from the claimed header size alone, before any pixel data is decoded.
void TestConvertImage::refusesHugePictures_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<QString>("message");
    // The limit is 50,000,000 pixels.
    const QString refused = QStringLiteral("This picture is too large to convert (over 50 megapixels).");
    // Past the check, the short pixel data behind the claimed header fails to decode.
    const QString unreadable = QStringLiteral("This picture couldn't be read.");
    // 30,000 x 30,000 is 900 megapixels, refused for every target.
    QTest::newRow("30,000 x 30,000 to jpeg") << 30000 << "jpeg" << refused;
    QTest::newRow("30,000 x 30,000 to png") << 30000 << "png" << refused;
    QTest::newRow("30,000 x 30,000 to pdf") << 30000 << "pdf" << refused;
    // 7,072 x 7,072 = 50,013,184 pixels, just over the limit.
    QTest::newRow("7,072 x 7,072, just over") << 7072 << "tiff" << refused;
    // 7,071 x 7,071 = 49,999,041 pixels is allowed through; decoding then fails on the 16 x 16
    // data.
    QTest::newRow("7,071 x 7,071, just under, is decoded") << 7071 << "tiff" << unreadable;
}

// Uses pictureClaiming's small file so that a refusal cannot come from the file's real size.
void TestConvertImage::refusesHugePictures()
{
    QFETCH(int, side);
    QFETCH(QString, targetID);
    QFETCH(QString, message);
    const QString input = pictureClaiming(path(QStringLiteral("claims-%1.png").arg(side)), side, side);
    QVERIFY(!input.isEmpty());
    // Confirms the fixture is small on disk despite its claimed size.
    QCOMPARE(QFileInfo(input).size() < 4096, true);
    const ConvertTarget t = target(targetID);
    const QString output = path(QStringLiteral("huge-out.") + t.ext);
    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), message);
    QVERIFY(!QFileInfo::exists(output));
}

// Each target writes into a tiny mounted disk; the test expects the disk-full message and an empty
// disk afterwards.
void TestConvertImage::fullDisk()
{
    QFETCH(QString, targetID);
    QFETCH(QString, message);
    // SmallDisk unmounts when it goes out of scope.
    SmallDisk disk(path(QStringLiteral("small-disk")), 64);
    if (!disk.usable())
        QSKIP("mounting a small tmpfs needs root");
    // About 3 MB of noise in any lossless form: far more than the disk holds.
    const QString input = makeNoisyPicture(path(QStringLiteral("noise-1000.png")), 1000, 1000);
    // 1000 x 1000 noise cannot be compressed well, so the output overruns the disk whatever the
    // format.
    const ConvertTarget t = target(targetID);
    const QString output = disk.path() + QStringLiteral("/big.") + t.ext;
    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), message);
    // A partly written file must be removed, leaving the disk empty.
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// BMP and ICO are both written through the magick saver; each reports its own format when that
// saver is unavailable.
void TestConvertImage::blockedWriter_data()
{
    QTest::addColumn<QString>("targetID");
    QTest::addColumn<QString>("message");
    QTest::newRow("bmp") << "bmp"
                         << "This system can't write BMP files.";
    QTest::newRow("ico") << "ico"
                         << "This system can't write ICO (Windows icon) files.";
}

// Blocks the magick saver, checks the message and that no file was made, then unblocks it and
// converts the same input again to prove it succeeds.
void TestConvertImage::blockedWriter()
{
    QFETCH(QString, targetID);
    QFETCH(QString, message);
    const QString input = makePicture(path(QStringLiteral("blocked.png")), 64, 64, Qt::red);
    const ConvertTarget t = target(targetID);
    const QString output = path(QStringLiteral("blocked.") + t.ext);
    // libvips' own policy switch stands in for a build without the writer.
    vips_operation_block_set("VipsForeignSaveMagick", TRUE);
    // The missing writer must be reported before any output file is created.
    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), message);
    QVERIFY(!QFileInfo::exists(output));
    // Unblocked here as well as in cleanup() so that the second conversion in this test can
    // succeed.
    vips_operation_block_set("VipsForeignSaveMagick", FALSE);
    // Reuses the same output path, which the failed attempt left free.
    QCOMPARE(messageOf(Converting::convertImage(input, output, t, options(0))), QString());
    QVERIFY(readPicture(output));
}

// Eight conversions run through a pool of two threads, so pairs of calls to convertImage overlap.
void TestConvertImage::runsOnTwoThreadsAtOnce()
{
    QList<int> sides;
    // Sides 600 to 1300 give eight distinct files, each twice as wide as it is tall.
    for (int i = 0; i < 8; ++i)
        sides << 600 + 100 * i;
    QThreadPool pool;
    // A local pool caps concurrency at two without touching the global pool.
    pool.setMaxThreadCount(2);
    // Each call returns an empty string on success, or its side and error text. blockingMapped
    // keeps input order and waits for all of them.
    const QList<QString> failures = QtConcurrent::blockingMapped(&pool, sides, [this](int side) {
        const QString input = makePicture(path(QStringLiteral("thread-%1.png").arg(side)), side, side / 2, Qt::blue);
        const QString output = path(QStringLiteral("thread-%1.jpg").arg(side));
        const QString error = messageOf(
            Converting::convertImage(input, output, target(QStringLiteral("jpeg")), options(480)));
        const std::optional<PictureInfo> info = readPicture(output);
        if (!error.isEmpty() || !info || info->width != 480 || info->height != 240)
            return QStringLiteral("%1: %2").arg(side).arg(error);
        return QString();
    });
    // Eight default-constructed strings, all empty, means every conversion scaled to 480 x 240
    // without error.
    QCOMPARE(failures, QList<QString>(8));
}

// Provides main(), which runs every private slot in order with its _data rows.
QTEST_MAIN(TestConvertImage)
#include "tst_convertimage.moc"
