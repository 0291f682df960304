#include "widgets/JpegDecoder.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <string>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return. It jumps back to
// the setjmp of the phase that is running. The phases below hold only plain data, so the jump
// skips no destructor; every C++ object lives in DecodeJpeg, outside the jumps.
struct TDecodeState {
    jpeg_decompress_struct Info;
    jpeg_error_mgr Errors;
    jmp_buf Return;
    char Message[JMSG_LENGTH_MAX];
};

TDecodeState* StateOf(j_common_ptr Info) {
    // Info is the first member of TDecodeState, so the two addresses are the same.
    return reinterpret_cast<TDecodeState*>(Info);
}

[[noreturn]] void Fail(j_common_ptr Info) {
    TDecodeState* state = StateOf(Info);
    (*Info->err->format_message)(Info, state->Message);
    longjmp(state->Return, 1);
}

void OnErrorExit(j_common_ptr Info) {
    Fail(Info);
}

// Warnings are kept off stderr. A file that ends too early is only a warning to libjpeg, which
// pads the rest of the picture with grey; for us it is a broken file.
void OnMessage(j_common_ptr Info, int Level) {
    if (Level >= 0)
        return;
    ++Info->err->num_warnings;
    if (Info->err->msg_code == JWRN_JPEG_EOF)
        Fail(Info);
}

bool Create(TDecodeState* State) {
    if (setjmp(State->Return))
        return false;
    jpeg_create_decompress(&State->Info);
    return true;
}

// Reads the header and starts decompression as RGB; the output size is known afterwards.
bool Start(TDecodeState* State, const unsigned char* Data, std::size_t Size) {
    if (setjmp(State->Return))
        return false;
    jpeg_mem_src(&State->Info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&State->Info, TRUE);
    State->Info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&State->Info);
    return true;
}

// Decodes every row into Pixels, Stride bytes apart, and reads to the end of the picture.
bool ReadRows(TDecodeState* State, unsigned char* Pixels, std::size_t Stride) {
    if (setjmp(State->Return))
        return false;
    while (State->Info.output_scanline < State->Info.output_height) {
        JSAMPROW row = Pixels + State->Info.output_scanline * Stride;
        jpeg_read_scanlines(&State->Info, &row, 1);
    }
    jpeg_finish_decompress(&State->Info);
    return true;
}

[[noreturn]] void Throw(const std::string& Reason) {
    throw EJpegError("Cannot decode the picture: " + Reason);
}

// Owns the decompressor and releases libjpeg's memory on every way out, a failure part-way
// included.
class TDecompressor {
public:
    TDecompressor() {
        FState.Info.err = jpeg_std_error(&FState.Errors);
        FState.Errors.error_exit = OnErrorExit;
        FState.Errors.emit_message = OnMessage;
        if (!Create(&FState)) {
            jpeg_destroy_decompress(&FState.Info);
            Throw(FState.Message);
        }
    }
    ~TDecompressor() { jpeg_destroy_decompress(&FState.Info); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;

    TDecodeState* State() { return &FState; }

private:
    TDecodeState FState{};
};

} // namespace

QImage DecodeJpeg(const unsigned char* Data, std::size_t Size) {
    TDecompressor jpeg;
    TDecodeState* state = jpeg.State();
    if (!Start(state, Data, Size))
        Throw(state->Message);
    if (state->Info.output_components != 3)
        Throw("unexpected number of colour components");

    QImage rgb(static_cast<int>(state->Info.output_width),
               static_cast<int>(state->Info.output_height), QImage::Format_RGB888);
    if (rgb.isNull())
        Throw("not enough memory for a picture of " + std::to_string(state->Info.output_width) +
              " x " + std::to_string(state->Info.output_height) + " pixels");
    if (!ReadRows(state, rgb.bits(), static_cast<std::size_t>(rgb.bytesPerLine())))
        Throw(state->Message);
    // RGB32 is what QPainter draws fastest.
    return rgb.convertToFormat(QImage::Format_RGB32);
}

QImage DecodeJpeg(const QByteArray& Data) {
    return DecodeJpeg(reinterpret_cast<const unsigned char*>(Data.constData()),
                      static_cast<std::size_t>(Data.size()));
}
