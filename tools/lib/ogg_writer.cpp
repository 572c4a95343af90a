/*
 * Turns a generated signal into an Ogg Vorbis stream in memory: libvorbis makes the packets and
 * libogg groups them into pages. The public writers go through Encode, which appends whole pages
 * to a byte vector, so chaining streams is a matter of calling it again on the same vector with a
 * new serial. Settings the encoder refuses show up as an empty result. FlipBytes stands apart and
 * damages a copy of finished bytes.
 */
#include "ogg_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace tools {

namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Encodes `spec` (or only its headers) as one logical stream appended to `out`.
bool Encode(std::vector<uint8_t>& out, const SignalSpec& spec, float quality, int serial,
            bool withAudio) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, spec.channels, spec.rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "lumivane tools");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header;
    ogg_packet comments;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing sends the headers out although they do not fill a page, and makes the audio start
    // on a fresh page, as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &page) != 0) {
        AppendPage(out, page);
    }

    if (withAudio) {
        const std::vector<int16_t> samples = MakeSignal(spec);
        const int64_t frames = spec.frames < 0 ? 0 : spec.frames;
        const int channels = spec.channels;
        int64_t done = 0;
        bool eos = false;
        // Moves each finished block through analysis and bitrate management into pages. It has to
        // run after each vorbis_analysis_wrote; eos stops page output once the page marked as last
        // is appended.
        auto drain = [&] {
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                ogg_packet packet;
                while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                    ogg_stream_packetin(&os, &packet);
                    while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                        AppendPage(out, page);
                        eos = ogg_page_eos(&page) != 0;
                    }
                }
            }
        };
        while (done < frames) {
            const int n = static_cast<int>(std::min<int64_t>(1024, frames - done));
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // Samples are interleaved: in stereo, done = 1024, i = 0 and c = 1 read
                    // samples[2049]. Dividing by 32768 puts -32768 at exactly -1.
                    buffer[c][i] = static_cast<float>(
                                       samples[static_cast<size_t>((done + i) * channels + c)]) /
                                   32768.0f;
                }
            }
            vorbis_analysis_wrote(&vd, n);
            done += n;
            drain();
        }
        // A count of 0 tells libvorbis that the input has ended, so the last packet gets the
        // end-of-stream mark.
        vorbis_analysis_wrote(&vd, 0);
        drain();
        while (!eos && ogg_stream_flush(&os, &page) != 0) {
            AppendPage(out, page);
        }
    }

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace

std::vector<uint8_t> WriteOggClip(const SignalSpec& spec, float quality, int serial) {
    std::vector<uint8_t> out;
    if (!Encode(out, spec, quality, serial, true)) {
        out.clear();
    }
    return out;
}

std::vector<uint8_t> WriteOggHeaderOnly(const SignalSpec& spec, int serial) {
    std::vector<uint8_t> out;
    if (!Encode(out, spec, 0.3f, serial, false)) {
        out.clear();
    }
    return out;
}

std::vector<uint8_t> WriteChainedOgg(const std::vector<SignalSpec>& links, float quality) {
    std::vector<uint8_t> out;
    int serial = 1;
    for (const SignalSpec& link : links) {
        // One refused link discards the links already encoded.
        if (!Encode(out, link, quality, serial++, true)) {
            return {};
        }
    }
    return out;
}

std::vector<uint8_t> FlipBytes(const std::vector<uint8_t>& data, size_t from, int count,
                               uint32_t seed) {
    std::vector<uint8_t> out = data;
    if (from >= out.size() || count <= 0) {
        return out;
    }
    // Xorshift would stay at 0 forever, hence the 1. Seed 1 gives 270369 first, so with from = 10
    // and 110 bytes the byte at 10 + 69 = 79 is inverted. A place drawn twice gets its old value
    // back.
    uint32_t x = seed ? seed : 1;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const size_t at = from + x % (out.size() - from);
        out[at] = static_cast<uint8_t>(~out[at]);
    }
    return out;
}

}  // namespace tools
