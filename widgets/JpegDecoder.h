#pragma once
// Decoding of JPEG pictures held in memory, with libjpeg called directly.

#include "common/Errors.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>

// A picture that libjpeg cannot decode: broken, cut short or not a JPEG at all.
class EJpegError : public Exception {
    using Exception::Exception;
};

// Decodes the Size bytes at Data into an RGB32 image; grey pictures come out as RGB too.
// Throws EJpegError ("Cannot decode the picture: <reason>") for anything that is not a
// complete JPEG, a file cut short included. Nothing is written to stderr.
QImage DecodeJpeg(const unsigned char* Data, std::size_t Size);
QImage DecodeJpeg(const QByteArray& Data);
