/*
 * Decodes a whole WebP picture into memory at construction and then hands out its rows as RGB. The
 * constructor checks the data, takes size and metadata from the container, and decodes either the
 * still picture or the first animation frame. Both routes fill m_pixels and set m_channels, from
 * which nextRow decides whether a row can be returned as it is or must first be composited onto
 * white.
 */
#include "engine/webppicture.h"

#include "engine/engineerror.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <vector>

namespace {

// Owns the demuxer but not the data: libwebp keeps pointing into the caller's bytes, which must
// stay unchanged while the handle lives.
class DemuxHandle
{
public:
    explicit DemuxHandle(const QByteArray &data)
    {
        const WebPData bytes{reinterpret_cast<const uint8_t *>(data.constData()),
                             std::size_t(data.size())};
        m_demux = WebPDemux(&bytes);
    }
    ~DemuxHandle() { WebPDemuxDelete(m_demux); }
    DemuxHandle(const DemuxHandle &) = delete;
    DemuxHandle &operator=(const DemuxHandle &) = delete;

    WebPDemuxer *get() const { return m_demux; }
    QByteArray chunk(const char *fourcc) const
    {
        WebPChunkIterator it;
        // Asks for the first chunk of that name; a missing one gives an empty array.
        if (!WebPDemuxGetChunk(m_demux, fourcc, 1, &it))
            return {};
        // Copied, since the iterator only points into the file data.
        QByteArray bytes(reinterpret_cast<const char *>(it.chunk.bytes), qsizetype(it.chunk.size));
        WebPDemuxReleaseChunkIterator(&it);
        return bytes;
    }

private:
    WebPDemuxer *m_demux = nullptr;
};

[[noreturn]] void refuse(const char *what)
{
    throw EngineError(FailureReason::DamagedData, QString::fromLatin1(what));
}

class WebPPicture final : public ConvertedPicture
{
public:
    explicit WebPPicture(QByteArray data);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    const std::uint8_t *nextRow() override;

private:
    void decodeStill(const WebPBitstreamFeatures &features);
    void decodeFirstFrame();

    QByteArray m_data;
    int m_width = 0;
    int m_height = 0;
    // 3 for opaque RGB, 4 for RGBA that still has to be composited.
    int m_channels = 3;
    int m_next = 0;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint8_t> m_rgb;
};

WebPPicture::WebPPicture(QByteArray data)
    : m_data(std::move(data))
{
    WebPBitstreamFeatures features;
    const auto *bytes = reinterpret_cast<const uint8_t *>(m_data.constData());
    // Comes before the demuxer so that data that are no WebP at all get a different message from a
    // damaged file.
    if (WebPGetFeatures(bytes, std::size_t(m_data.size()), &features) != VP8_STATUS_OK)
        refuse("No WebP data.");
    const DemuxHandle demux(m_data);
    if (!demux.get())
        refuse("The WebP data are damaged or cut short.");
    m_width = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    m_height = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    // Must stay ahead of decoding, which allocates the full canvas.
    CheckConvertedSize(m_width, m_height);
    setExif(demux.chunk("EXIF"));
    setIccProfile(demux.chunk("ICCP"));
    // The trailing space belongs to the four-character chunk name.
    setXmp(demux.chunk("XMP "));
    if (features.has_animation) {
        // An animation with a single frame loses nothing, so it is not reported.
        if (WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1)
            setFirstFrameOnly();
        decodeFirstFrame();
    } else {
        decodeStill(features);
    }
    m_rgb.resize(std::size_t(m_width) * 3);
}

void WebPPicture::decodeStill(const WebPBitstreamFeatures &features)
{
    // Buffer and stride are computed from the canvas while the decoder writes the picture's own
    // size, so the two must agree.
    if (features.width != m_width || features.height != m_height)
        refuse("The WebP canvas and picture sizes differ.");
    m_channels = features.has_alpha ? 4 : 3;
    // Rows are packed without padding: 100 x 50 with alpha gives a stride of 400 and 20000 bytes.
    const std::size_t stride = std::size_t(m_width) * m_channels;
    m_pixels.resize(stride * std::size_t(m_height));
    const auto *bytes = reinterpret_cast<const uint8_t *>(m_data.constData());
    const std::size_t size = std::size_t(m_data.size());
    const uint8_t *done =
        features.has_alpha
            ? WebPDecodeRGBAInto(bytes, size, m_pixels.data(), m_pixels.size(), int(stride))
            : WebPDecodeRGBInto(bytes, size, m_pixels.data(), m_pixels.size(), int(stride));
    if (!done)
        refuse("The WebP data are damaged or cut short.");
}

class AnimDecoder
{
public:
    explicit AnimDecoder(const QByteArray &data)
    {
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        // Plain RGBA, not the premultiplied mode, to match what nextRow tells CompositeOnWhite.
        options.color_mode = MODE_RGBA;
        // Decoding stays on the calling thread.
        options.use_threads = 0;
        const WebPData bytes{reinterpret_cast<const uint8_t *>(data.constData()),
                             std::size_t(data.size())};
        m_decoder = WebPAnimDecoderNew(&bytes, &options);
    }
    ~AnimDecoder() { WebPAnimDecoderDelete(m_decoder); }
    AnimDecoder(const AnimDecoder &) = delete;
    AnimDecoder &operator=(const AnimDecoder &) = delete;

    WebPAnimDecoder *get() const { return m_decoder; }

private:
    WebPAnimDecoder *m_decoder = nullptr;
};

void WebPPicture::decodeFirstFrame()
{
    const AnimDecoder decoder(m_data);
    uint8_t *frame = nullptr;
    int timestamp = 0;
    if (!decoder.get() || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        refuse("The WebP animation is damaged or cut short.");
    m_channels = 4;
    // The decoder hands out the full canvas, even for a smaller frame, and owns that memory. It is
    // copied before the decoder is destroyed at the end of this function.
    m_pixels.assign(frame, frame + std::size_t(m_width) * 4 * std::size_t(m_height));
}

// To be called at most height() times. An opaque row points straight into m_pixels; a composited
// one is overwritten by the next call.
const std::uint8_t *WebPPicture::nextRow()
{
    const std::uint8_t *row =
        m_pixels.data() + std::size_t(m_width) * m_channels * std::size_t(m_next++);
    if (m_channels == 3)
        return row;
    CompositeOnWhite(row, m_rgb.data(), m_width, false);
    return m_rgb.data();
}

} // namespace

std::unique_ptr<ConvertedPicture> OpenWebP(QByteArray data)
{
    return std::make_unique<WebPPicture>(std::move(data));
}

// The three outputs are written only on success.
bool ReadWebPHeader(const QByteArray &head, int &width, int &height, bool &animated)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(head.constData()),
                        std::size_t(head.size()), &features) != VP8_STATUS_OK)
        return false;
    width = features.width;
    height = features.height;
    animated = features.has_animation;
    return true;
}
