// A stand-in for the OpenH264 library with the same entry points, for tests of
// what the adapter hands the library and of how it treats the library's answers.
// Its decoder looks at the type of the first NAL unit of each input:
//   7 (SPS) and 6 (SEI): kept, no picture;
//   1, 5 (slices):       a picture 1 row high whose luma row is every byte
//                        received since the last picture (an echo);
//   29:                  a 33 x 17 test pattern with padded strides;
//   30:                  fails with the status code in the byte after the NAL header;
//   31:                  a picture in format 1 (not I420);
//   28:                  a "ready" picture of width 0.
// Built in variants without WelsCreateDecoder (STUB_NO_CREATE) or without
// WelsGetCodecVersion (STUB_NO_VERSION). When loaded, it creates the file named
// by VINDLE_TEST_STUB_MARKER, so tests can see whether its code ever ran.

#include <wels/codec_api.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

__attribute__((constructor)) void mark_loaded() {
    if (const char* marker = std::getenv("VINDLE_TEST_STUB_MARKER")) {
        int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}

class StubDecoder final : public ISVCDecoder {
public:
    long EXTAPI Initialize(const SDecodingParam*) override { return 0; }
    long EXTAPI Uninitialize() override { return 0; }
    DECODING_STATE EXTAPI DecodeFrame(const unsigned char*, const int, unsigned char**, int*, int&,
                                      int&) override {
        return dsErrorFree;
    }
    DECODING_STATE EXTAPI DecodeFrameNoDelay(const unsigned char* src, const int len, unsigned char** dst,
                                             SBufferInfo* info) override {
        if (len <= 0) return dsErrorFree;
        const int skip = len >= 4 && src[2] == 0 ? 4 : 3;
        if (len <= skip) return dsErrorFree;
        const int type = src[skip] & 0x1F;
        pending_.insert(pending_.end(), src, src + len);
        switch (type) {
            case 7:
            case 6: return dsErrorFree;
            case 30: return static_cast<DECODING_STATE>(len > skip + 1 ? src[skip + 1] : 0xFF);
            case 29: pattern(); break;
            default: echo(); break;
        }
        pending_.clear();
        info->iBufferStatus = 1;
        info->UsrData.sSystemBuffer.iWidth = width_;
        info->UsrData.sSystemBuffer.iHeight = height_;
        info->UsrData.sSystemBuffer.iFormat = type == 31 ? 1 : static_cast<int>(videoFormatI420);
        info->UsrData.sSystemBuffer.iStride[0] = luma_stride_;
        info->UsrData.sSystemBuffer.iStride[1] = chroma_stride_;
        if (type == 28) info->UsrData.sSystemBuffer.iWidth = 0;
        for (int p = 0; p < 3; ++p) dst[p] = info->pDst[p] = planes_[p].data();
        return dsErrorFree;
    }
    DECODING_STATE EXTAPI DecodeFrame2(const unsigned char*, const int, unsigned char**,
                                       SBufferInfo*) override {
        return dsErrorFree;
    }
    DECODING_STATE EXTAPI FlushFrame(unsigned char**, SBufferInfo*) override { return dsErrorFree; }
    DECODING_STATE EXTAPI DecodeParser(const unsigned char*, const int, SParserBsInfo*) override {
        return dsErrorFree;
    }
    DECODING_STATE EXTAPI DecodeFrameEx(const unsigned char*, const int, unsigned char*, int, int&, int&,
                                        int&, int&) override {
        return dsErrorFree;
    }
    long EXTAPI SetOption(DECODER_OPTION, void*) override { return 0; }
    long EXTAPI GetOption(DECODER_OPTION, void*) override { return 0; }

private:
    void layout(int w, int h, int luma_pad, int chroma_pad) {
        width_ = w, height_ = h;
        luma_stride_ = w + luma_pad;
        chroma_stride_ = (w + 1) / 2 + chroma_pad;
        planes_[0].assign(static_cast<size_t>(luma_stride_ * h), 0xEE);
        for (int p = 1; p < 3; ++p)
            planes_[p].assign(static_cast<size_t>(chroma_stride_ * ((h + 1) / 2)), 0xEE);
    }
    void echo() {
        const int w = static_cast<int>(pending_.size());
        layout(w, 1, 3, 5);
        std::memcpy(planes_[0].data(), pending_.data(), pending_.size());
        for (int p = 1; p < 3; ++p) std::memset(planes_[p].data(), 0x80, static_cast<size_t>((w + 1) / 2));
    }
    void pattern() {
        layout(33, 17, 15, 7);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 33; ++x)
                planes_[0][static_cast<size_t>(y * luma_stride_ + x)] =
                    static_cast<unsigned char>(x * 7 + y * 3);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 17; ++x) {
                planes_[1][static_cast<size_t>(y * chroma_stride_ + x)] =
                    static_cast<unsigned char>(100 + x + y);
                planes_[2][static_cast<size_t>(y * chroma_stride_ + x)] =
                    static_cast<unsigned char>(200 - x - y);
            }
    }

    std::vector<unsigned char> pending_;
    std::vector<unsigned char> planes_[3];
    int width_ = 0, height_ = 0, luma_stride_ = 0, chroma_stride_ = 0;
};

}  // namespace

extern "C" {

#ifndef STUB_NO_CREATE
__attribute__((visibility("default"))) long WelsCreateDecoder(ISVCDecoder** decoder) {
    *decoder = new StubDecoder();
    return 0;
}
#endif

__attribute__((visibility("default"))) void WelsDestroyDecoder(ISVCDecoder* decoder) {
    delete static_cast<StubDecoder*>(decoder);
}

#ifndef STUB_NO_VERSION
__attribute__((visibility("default"))) OpenH264Version WelsGetCodecVersion() {
    return OpenH264Version{9, 8, 7, 0};
}
#endif

}  // extern "C"
