/*
 * Exports one C entry point that hands out a single static table of the codec functions. The table
 * is filled from the picture, video and PDF namespaces and stamped with
 * CodecCalls::currentVersion.
 */
#include "codecs/PdfCodec.h"
#include "codecs/PictureCodec.h"
#include "codecs/VideoCodec.h"

extern "C" __attribute__((visibility("default"))) const CodecCalls *zentrova_codec_calls()
{
    // Built on the first call only, so every caller gets the same address, valid for the life of
    // the module.
    static const CodecCalls calls {
        .version = CodecCalls::currentVersion,
        .pictureSize = PictureCodec::size,
        .pictureScaled = PictureCodec::scaled,
        .pictureCanWrite = PictureCodec::canWrite,
        .pictureEncode = PictureCodec::encode,
        .pictureImage = PictureCodec::image,
        .pictureThumbnail = PictureCodec::thumbnail,
        .videoOpen = VideoCodec::open,
        .videoClose = VideoCodec::close,
        .videoDuration = VideoCodec::duration,
        .videoFrameAt = VideoCodec::frameAt,
        .audioCover = VideoCodec::cover,
        .containerTags = VideoCodec::tags,
        .pdfOpen = PdfCodec::open,
        .pdfClose = PdfCodec::close,
        .pdfPageCount = PdfCodec::pageCount,
        .pdfPageSize = PdfCodec::pageSize,
        .pdfRender = PdfCodec::render,
        .pdfLines = PdfCodec::lines,
        .pdfText = PdfCodec::text,
        .pdfThumbnail = PdfCodec::thumbnail,
    };
    return &calls;
}
