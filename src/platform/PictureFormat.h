#pragma once

// The picture formats written by the converter (and the codecs module on its behalf).
enum class PictureFormat { jpeg, png, heic, tiff, bmp, ico, gif };
