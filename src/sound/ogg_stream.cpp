/*
 * Decodes an Ogg Vorbis source into interleaved 16-bit PCM through vorbisfile, whose read, seek
 * and tell requests the callbacks map onto a JnStream. Open settles the format and totals before
 * it sets opened_, and reading and seeking are refused without that flag. Decode passes the data
 * on through buffer_, where bufferOffset_ and bufferLeft_ mark the part decoded but not yet
 * delivered, so moving the decoder also has to empty that pair. position_ counts delivered bytes
 * rather than decoded ones.
 */
#include "sound/ogg_stream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

// Defined here so the header needs no vorbisfile include; the unique_ptr can only destroy it where
// this definition is visible.
struct JnOggStream::Decoder {
    OggVorbis_File file;
};

namespace {

// The vorbisfile callbacks over a JnStream. No exception may cross the
// library's frames: each one is caught and reported as a failure.
size_t ReadSource(void* ptr, size_t size, size_t count, void* source) {
    const uint64_t want = static_cast<uint64_t>(size) * count;
    if (want == 0) {
        return 0;
    }
    // The product is formed in 64 bits and capped because Read takes a 32-bit count; a short read
    // is a valid answer.
    const auto n = static_cast<int32_t>(
        std::min<uint64_t>(want, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
    try {
        const int32_t got = static_cast<JnStream*>(source)->Read(ptr, n);
        // A negative result would become a huge size_t, so it is reported as no data.
        return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (...) {
        return 0;
    }
}

// -1 when the source cannot seek or the move fails: vorbisfile takes any
// other answer for a seekable source. A file stream reports a failed move as
// position 0, so the result is compared with the position asked for.
int SeekSource(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<JnStream*>(source);
    try {
        if (!s->CanSeek()) {
            return -1;
        }
        // target is the absolute position the move should end at, while Seek gets the offset
        // unchanged: in a source of 1000 bytes, -100 from the end expects 900.
        int64_t target = offset;
        int origin = 0;
        if (whence == SEEK_CUR) {
            origin = 1;
            target = s->GetPosition() + offset;
        } else if (whence == SEEK_END) {
            origin = 2;
            target = s->GetSize() + offset;
        }
        if (target < 0) {
            return -1;
        }
        return s->Seek(offset, origin) == target ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

long TellSource(void* source) {
    try {
        return static_cast<long>(static_cast<JnStream*>(source)->GetPosition());
    } catch (...) {
        return -1;
    }
}

}  // namespace

// The result of Open is dropped here; a failed open shows as IsOpen() being false.
JnOggStream::JnOggStream(JnStream* source) : source_(source) {
    Open();
}

JnOggStream::~JnOggStream() {
    Close();
}

void JnOggStream::Close() {
    // Failed opens clear their own decoder before opened_ is set, so nothing is cleared twice.
    if (opened_ && decoder_) {
        ov_clear(&decoder_->file);
    }
    decoder_.reset();
    opened_ = false;
    atEnd_ = true;
    seekable_ = false;
    bufferLeft_ = 0;
    bufferOffset_ = 0;
}

bool JnOggStream::Open() {
    Close();
    if (!source_) {
        return false;
    }
    source_->Rewind();
    decoder_.reset(new (std::nothrow) Decoder{});
    if (!decoder_) {
        return false;
    }
    const ov_callbacks callbacks = {&ReadSource, &SeekSource, nullptr, &TellSource};
    // On failure vorbisfile has already cleared the decoder.
    if (ov_open_callbacks(source_, &decoder_->file, nullptr, 0, callbacks) != 0) {
        decoder_.reset();
        return false;
    }
    OggVorbis_File* vf = &decoder_->file;
    // Once vorbisfile has opened the file, a refusal must clear it here: opened_ is still false,
    // so Close would skip ov_clear.
    auto refuse = [&] {
        ov_clear(vf);
        decoder_.reset();
        return false;
    };
    const vorbis_info* info = ov_info(vf, -1);
    if (!info || (info->channels != 1 && info->channels != 2) || info->rate < kMinRate ||
        info->rate > kMaxRate) {
        return refuse();
    }
    // Every link of a chained file must keep the layout.
    const long links = ov_streams(vf);
    for (long i = 0; i < links; ++i) {
        const vorbis_info* link = ov_info(vf, static_cast<int>(i));
        if (!link || link->channels != info->channels || link->rate != info->rate) {
            return refuse();
        }
    }
    // vorbisfile may leave a chained file at its last link after the scan.
    if (links > 1 && ov_pcm_seek(vf, 0) != 0) {
        return refuse();
    }
    // The total is negative when unknown. At 44100 Hz stereo, 4 bytes a frame, the 32-bit limit
    // allows about 3.4 hours.
    const ogg_int64_t samples = ov_pcm_total(vf, -1);
    const int64_t bytes = static_cast<int64_t>(samples) * info->channels * 2;
    if (samples < 0 || bytes > std::numeric_limits<int32_t>::max()) {
        return refuse();
    }
    try {
        buffer_.assign(static_cast<size_t>(info->rate) * static_cast<size_t>(info->channels) * 2,
                       0);
    } catch (const std::bad_alloc&) {
        return refuse();
    }
    channels_ = info->channels;
    rate_ = static_cast<int32_t>(info->rate);
    bits_ = 16;
    totalSamples_ = static_cast<int32_t>(samples);
    totalBytes_ = static_cast<int32_t>(bytes);
    position_ = 0;
    bufferOffset_ = 0;
    bufferLeft_ = 0;
    lastRead_ = 0;
    current_ = 0;
    seekable_ = ov_seekable(vf) != 0;
    atEnd_ = totalBytes_ == 0;
    opened_ = true;
    return true;
}

int32_t JnOggStream::Decode(uint8_t* out, int32_t count) {
    // Capping at the bytes left makes a request at the end, or a negative one, come out as 0.
    count = std::min(count, totalBytes_ - position_);
    if (count <= 0) {
        return 0;
    }
    int32_t copied = std::min(count, bufferLeft_);
    std::memcpy(out, buffer_.data() + bufferOffset_, static_cast<size_t>(copied));
    bufferOffset_ += copied;
    bufferLeft_ -= copied;
    // The loop runs only once the leftover is used up, so overwriting buffer_ loses nothing. With
    // 1000 bytes left and 4096 wanted, a decoded block of 4096 gives 3096 and keeps 1000 for the
    // next read.
    while (copied < count) {
        long got = 0;
        for (;;) {
            // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
            got = ov_read(&decoder_->file, reinterpret_cast<char*>(buffer_.data()),
                          static_cast<int>(buffer_.size()), 0, 2, 1, &current_);
            if (got != OV_HOLE) {
                break;  // a hole is skipped and read again
            }
        }
        if (got <= 0) {
            atEnd_ = true;  // the end of the data, or an error that ends it
            break;
        }
        const auto take = static_cast<int32_t>(std::min<long>(got, count - copied));
        std::memcpy(out + copied, buffer_.data(), static_cast<size_t>(take));
        copied += take;
        bufferOffset_ = take;
        bufferLeft_ = static_cast<int32_t>(got) - take;
    }
    position_ += copied;
    if (position_ >= totalBytes_) {
        atEnd_ = true;
    }
    lastRead_ = copied;
    return copied;
}

int32_t JnOggStream::ReadPcm(void* buffer, int32_t count) {
    if (!opened_ || !buffer) {
        return 0;
    }
    // Decode returns early without touching lastRead_ when nothing is left, so it is zeroed first.
    lastRead_ = 0;
    return Decode(static_cast<uint8_t*>(buffer), count);
}

bool JnOggStream::Reset() {
    // Seeking back keeps the decoder and its buffer; if that fails, the whole file is opened
    // again.
    if (opened_ && seekable_ && ov_pcm_seek_page(&decoder_->file, 0) == 0) {
        position_ = 0;
        bufferOffset_ = 0;
        bufferLeft_ = 0;
        atEnd_ = totalBytes_ == 0;
        return true;
    }
    return Open();
}

bool JnOggStream::SeekSample(int32_t sample) {
    if (!opened_ || !seekable_ || sample < 0 || sample > totalSamples_) {
        return false;
    }
    bufferOffset_ = 0;
    bufferLeft_ = 0;
    // The end needs no decoder move: Decode delivers nothing at totalBytes_, and a later seek
    // places the decoder anew.
    if (sample == totalSamples_) {
        position_ = totalBytes_;
        atEnd_ = true;
        return true;
    }
    if (ov_pcm_seek(&decoder_->file, sample) != 0) {
        return false;
    }
    atEnd_ = false;
    position_ = sample * channels_ * 2;
    return true;
}

int64_t JnOggStream::Seek(int64_t offset, int origin) {
    if (!opened_ || !seekable_ || offset < std::numeric_limits<int32_t>::min() ||
        offset > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    int64_t target = position_;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = position_ + offset;
    } else if (origin == 2) {
        target = totalBytes_ + offset;
    }
    // Only whole frames can be reached: in stereo a frame is 4 bytes, so target 4003 becomes
    // sample 1000 and the returned position is 4000.
    const int64_t frame = bits_ * channels_ / 8;
    if (target < 0 || target > totalBytes_ || frame <= 0 ||
        !SeekSample(static_cast<int32_t>(target / frame))) {
        return -1;
    }
    return position_;
}
