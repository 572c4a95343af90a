/*
 * Compresses byte buffers with a range coder and restores them, both driven by an adaptive
 * frequency model. Encoding narrows an interval (low_, range_) to the symbol's share of 4096,
 * moves settled top bytes to the output and then counts the symbol; decoding repeats the same
 * integer steps to find each symbol. Both sides must rescale the model at the same symbol, so a
 * change to the arithmetic or the order of steps has to be made in both. Init must succeed before
 * coding, and the counts last across calls until Free.
 */
#include "engine/range_coder.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// Bit 31 of low_ is the carry and bits 23 to 30 are the next output byte, which is why the shift
// is 23.
constexpr uint32_t kTopValue = 0x80000000u;
constexpr uint32_t kBottomValue = 0x800000u;
constexpr int kShiftBits = 23;
constexpr int kExtraBits = 7;

// Initial counts by symbol; they sum to the model total of 4096.
struct InitialCounts {
    uint16_t value[JnQSModel::kSymbols];
    constexpr InitialCounts() : value() {
        struct Run {
            int first;
            int last;
            uint16_t count;
        };
        // Symbols 12 to 15, for example, add 4 * 20 = 80 to the total. Every symbol needs a count
        // of at least 1, or its interval would be empty and it could not be coded.
        constexpr Run runs[] = {
            {0, 0, 1400}, {1, 1, 640},  {2, 2, 320},   {3, 3, 240}, {4, 4, 160},  {5, 5, 120},
            {6, 6, 80},   {7, 7, 64},   {8, 8, 48},    {9, 9, 40},  {10, 10, 32}, {11, 11, 24},
            {12, 15, 20}, {16, 19, 16}, {20, 25, 12},  {26, 31, 8}, {32, 47, 6},  {48, 63, 5},
            {64, 95, 4},  {96, 133, 3}, {134, 256, 2},
        };
        for (const Run& r : runs) {
            for (int s = r.first; s <= r.last; ++s) {
                value[s] = r.count;
            }
        }
    }
};
constexpr InitialCounts kInitialCounts;

constexpr uint32_t SumInitialCounts() {
    uint32_t sum = 0;
    for (uint16_t v : kInitialCounts.value) {
        sum += v;
    }
    return sum;
}
// With another sum Reset would take its even-split branch instead of this table.
static_assert(SumInitialCounts() == JnQSModel::kTotal);

}  // namespace

// ---- JnQSModel ----

bool JnQSModel::Init(bool withSearch) {
    Free();
    cf_.reset(new (std::nothrow) uint16_t[kSymbols + 1]);
    newf_.reset(new (std::nothrow) uint16_t[kSymbols + 1]);
    if (withSearch) {
        decode_.reset(new (std::nothrow) uint32_t[kTotal + kDecodeBlock]);
    }
    // A partial allocation is given up as a whole, so ready_ never stands for a model with a table
    // missing.
    if (!cf_ || !newf_ || (withSearch && !decode_)) {
        Free();
        return false;
    }
    n_ = kSymbols;
    targetrescale_ = kTargetRescale;
    // Rescale writes neither end of cf_, so the bounds 0 and 4096 set here hold until Free.
    cf_[0] = 0;
    cf_[n_] = static_cast<uint16_t>(kTotal);
    newf_[n_] = 0;
    ready_ = true;
    Reset();
    return true;
}

void JnQSModel::Free() {
    cf_.reset();
    newf_.reset();
    decode_.reset();
    ready_ = false;
}

void JnQSModel::Reset() {
    // 257 >> 4 is 16, and | 2 makes it 18; the Rescale below doubles that to 36 before any symbol
    // is counted. Clearing nextleft_ makes that call rebuild the table instead of finishing an old
    // interval.
    rescale_ = (n_ >> 4) | 2;
    nextleft_ = 0;
    uint32_t sum = 0;
    for (int i = 0; i < n_; ++i) {
        sum += kInitialCounts.value[i];
    }
    if (sum == cf_[n_]) {
        for (int i = 0; i < n_; ++i) {
            newf_[i] = kInitialCounts.value[i];
        }
    } else {
        // Even split: 4096 / 257 is 15 with remainder 241, so the first 241 symbols get 16 and the
        // others 15.
        const int initval = cf_[n_] / n_;
        const int end = cf_[n_] % n_;
        for (int i = 0; i < n_; ++i) {
            newf_[i] = static_cast<uint16_t>(i < end ? initval + 1 : initval);
        }
    }
    Rescale();
}

void JnQSModel::Rescale() {
    // Second part of an interval: only the increment grows by one, to use up the division's
    // remainder. cf_ and the decoding table stay as they are.
    if (nextleft_ > 0) {
        ++incr_;
        left_ = nextleft_;
        nextleft_ = 0;
        return;
    }
    // The interval runs 36, 72, 144 and so on to 1152, then stops at 2000, so a fresh model adapts
    // quickly and later spends less time on rebuilding.
    if (rescale_ < targetrescale_) {
        rescale_ = rescale_ * 2 > targetrescale_ ? targetrescale_ : rescale_ * 2;
    }
    int32_t c = cf_[n_];
    int32_t missing = c;
    // Builds cf_ from the top down out of the full counts while halving them for the next
    // interval. The | 1 keeps every count above zero; the end symbol, which is never counted,
    // falls from 2 to 1 and stays there.
    for (int i = n_ - 1; i > 0; --i) {
        const int32_t tmp = newf_[i];
        c -= tmp;
        cf_[i] = static_cast<uint16_t>(c);
        const int32_t halved = (tmp >> 1) | 1;
        missing -= halved;
        newf_[i] = static_cast<uint16_t>(halved);
    }
    // What remains must be symbol 0's count, which holds only if the increments since the last
    // rebuild added up to exactly the missing amount. Free clears ready_, so the coders refuse
    // work until Init runs again.
    if (c != newf_[0]) {
        Free();
        throw std::logic_error("JnQSModel : Error in rescale frequency counts");
    }
    newf_[0] = static_cast<uint16_t>((newf_[0] >> 1) | 1);
    missing -= newf_[0];
    // After Reset the halved counts sum to 2101, so 1995 are missing: 1995 / 36 gives an increment
    // of 55 with 15 left over. The first 21 symbols add 55 and the next 15 add 56, which restores
    // 4096.
    incr_ = missing / rescale_;
    nextleft_ = missing % rescale_;
    left_ = rescale_ - nextleft_;
    if (decode_) {
        BuildDecodeTable();
    }
}

// Fills each symbol's run in blocks of kDecodeBlock entries from its first
// value on; a block running past the run is overwritten by the next run, the
// end symbol's zeros included, and the last one ends in the padding.
void JnQSModel::BuildDecodeTable() {
    uint32_t* const table = decode_.get();
    for (int s = 0; s < kEndSymbol; ++s) {
        const uint32_t lt = cf_[s];
        const uint32_t next = cf_[s + 1];
        // After Reset symbol 1 covers 1400 to 2039, so its entry is 1 | 640 << 8 | 1400 << 20.
        const uint32_t entry = static_cast<uint32_t>(s) | (next - lt) << 8 | lt << 20;
        // Symbols must be filled in ascending order: a run of 3 values writes a fourth entry,
        // which the next symbol then replaces.
        for (uint32_t v = lt; v < next; v += kDecodeBlock) {
            for (int k = 0; k < kDecodeBlock; ++k) {
                table[v + k] = entry;
            }
        }
    }
    for (uint32_t v = cf_[kEndSymbol]; v < kTotal; v += kDecodeBlock) {
        for (int k = 0; k < kDecodeBlock; ++k) {
            table[v + k] = 0;
        }
    }
}

// ---- JnRangeEncode ----

bool JnRangeEncode::Init() {
    if (!IsReady()) {
        modelReady_ = model_.Init(false);
    }
    return IsReady();
}

void JnRangeEncode::Free() {
    model_.Free();
    modelReady_ = false;
}

void JnRangeEncode::Normalize() {
    if (range_ == 0) {
        throw std::logic_error("JnRangeEncode : Range Is Zero");
    }
    while (range_ <= kBottomValue) {
        // The top byte is below 0xFF, so a later carry can change it but not pass through it. The
        // held byte and the 0xFF bytes waiting behind it are therefore final.
        if (low_ < (0xFFu << kShiftBits)) {
            Emit(buffer_);
            for (; help_ > 0; --help_) {
                Emit(0xFF);
            }
            buffer_ = static_cast<uint8_t>(low_ >> kShiftBits);
        } else if (low_ & kTopValue) {
            // A carry has reached the held byte: 0x12 followed by two waiting 0xFF bytes goes out
            // as 0x13 0x00 0x00. The cast below drops the carry bit from the new held byte.
            Emit(static_cast<uint8_t>(buffer_ + 1));
            for (; help_ > 0; --help_) {
                Emit(0x00);
            }
            buffer_ = static_cast<uint8_t>(low_ >> kShiftBits);
        } else {
            // A top byte of exactly 0xFF could still pass a carry on, so it is only counted until
            // the outcome is known.
            ++help_;
        }
        range_ <<= 8;
        low_ = (low_ & (kBottomValue - 1)) << 8;
        ++byteCount_;
    }
}

bool JnRangeEncode::Encode(const void* src, void* dst, int32_t srcLen, int32_t dstCap) {
    if (!IsReady() || busy_) {
        return false;
    }
    if (srcLen <= 0) {
        length_ = 0;
        return true;
    }
    busy_ = true;
    try {
        in_ = static_cast<const uint8_t*>(src);
        out_ = static_cast<uint8_t*>(dst);
        inLength_ = srcLen;
        capacity_ = dstCap < 0 ? 0 : dstCap;
        consumed_ = 0;
        written_ = 0;
        overflow_ = false;
        low_ = 0;
        range_ = kTopValue;
        // This zero becomes the first output byte, which the decoder skips.
        buffer_ = 0;
        help_ = 0;
        byteCount_ = 0;

        while (consumed_ < inLength_ && !overflow_) {
            const int s = in_[consumed_++];
            // Lifts range_ above 2^23 first, so r is at least 2048 and no symbol's interval can
            // become empty.
            Normalize();
            const uint16_t* cf = model_.CumTable();
            const uint32_t r = range_ >> JnQSModel::kTotalBits;
            // With the starting range 2^31, r is 524288; a first symbol 1 after Reset moves low_
            // up by 524288 * 1400 and leaves a range of 524288 * 640.
            low_ += r * cf[s];
            if (cf[s + 1] < JnQSModel::kTotal) {
                range_ = r * (cf[s + 1] - cf[s]);
            } else {
                range_ -= r * cf[s];
            }
            // Counted only after coding, because the decoder knows the symbol only then.
            model_.Update(s);
        }

        // End symbol.
        Normalize();
        {
            const uint32_t r = range_ >> JnQSModel::kTotalBits;
            const uint32_t lt = model_.Cum(JnQSModel::kEndSymbol);
            const uint32_t next = model_.Cum(JnQSModel::kSymbols);
            low_ += r * lt;
            if (next < JnQSModel::kTotal) {
                range_ = r * (next - lt);
            } else {
                // The last interval also takes what the division by 4096 rounded off. As the top
                // of cf_ is fixed at 4096, the end symbol gets this branch. It is not counted in
                // the model.
                range_ -= r * lt;
            }
        }

        // Finish: flush the pending bytes and append the stream length.
        Normalize();
        // Each shift so far stands for one byte written or waiting; the held byte, the final t and
        // three length bytes make the 5 more.
        byteCount_ += 5;
        const uint32_t count = static_cast<uint32_t>(byteCount_);
        uint32_t t = low_ >> kShiftBits;
        // The length bytes follow t and act as the low bits of the code value. If they are smaller
        // than or equal to those of low_, t goes up by one so that the value does not fall below
        // the interval.
        if ((low_ & (kBottomValue - 1)) >= (count >> 1)) {
            ++t;
        }
        if (t < 256) {
            Emit(buffer_);
            for (; help_ > 0; --help_) {
                Emit(0xFF);
            }
        } else {
            Emit(static_cast<uint8_t>(buffer_ + 1));
            for (; help_ > 0; --help_) {
                Emit(0x00);
            }
        }
        Emit(static_cast<uint8_t>(t & 0xFF));
        Emit(static_cast<uint8_t>((count >> 16) & 0xFF));
        Emit(static_cast<uint8_t>((count >> 8) & 0xFF));
        Emit(static_cast<uint8_t>(count & 0xFF));

        busy_ = false;
        // Emit dropped the bytes that did not fit, but the symbols coded so far remain counted in
        // the model.
        if (overflow_) {
            length_ = 0;
            return false;
        }
        length_ = written_;
        return true;
    } catch (...) {
        // Without this the object would refuse every later call as busy.
        busy_ = false;
        return false;
    }
}

// ---- JnRangeDecode ----

bool JnRangeDecode::Init() {
    if (!IsReady()) {
        modelReady_ = model_.Init(true);
    }
    return IsReady();
}

bool JnRangeDecode::Reset() {
    // Init leaves a ready model alone, so the tables must be freed first to get the initial counts
    // back.
    Free();
    return Init();
}

void JnRangeDecode::Free() {
    model_.Free();
    modelReady_ = false;
}

bool JnRangeDecode::Decode(const void* src, void* dst, int32_t srcLen, int32_t limit) {
    if (!IsReady() || busy_) {
        return false;
    }
    if (srcLen <= 0 || limit <= 0) {
        count_ = 0;
        return true;
    }
    busy_ = true;
    try {
        in_ = static_cast<const uint8_t*>(src);
        out_ = static_cast<uint8_t*>(dst);
        inLength_ = srcLen;
        limit_ = limit;
        const bool ok = DecodeStream();
        busy_ = false;
        return ok;
    } catch (...) {
        busy_ = false;
        return false;
    }
}

// The coding loop works on local copies of the coder state, written back at
// the end; an exception leaves the object's result as it was.
bool JnRangeDecode::DecodeStream() {
    if (inLength_ < 2) {
        overflow_ = true;
        count_ = 0;
        return false;
    }
    const uint8_t* const in = in_;
    uint8_t* const out = out_;
    const int32_t inLength = inLength_;
    const int32_t limit = limit_;
    int32_t inPos = 1;  // the first byte carries no information
    uint32_t buffer = in[inPos++];
    // Only 7 bits of the second byte fit the starting range of 128. Three shifts then raise the
    // range to 2^31, the value the encoder starts from.
    uint32_t low = buffer >> (8 - kExtraBits);
    uint32_t range = 1u << kExtraBits;
    uint32_t help = 0;
    bool overflow = false;
    int32_t written = 0;
    JnQSModel& model = model_;

    auto normalize = [&]() {
        if (range == 0) {
            throw std::logic_error("JnRangeDecode : Range Is Zero");
        }
        while (range <= kBottomValue) {
            // Input bytes sit one bit off from low: each new low byte is the last bit of the
            // previous input byte followed by the top 7 bits of the next.
            low = (low << 8) | ((buffer << kExtraBits) & 0xFF);
            if (inPos < inLength) {
                buffer = in[inPos++];
            } else {
                buffer = 0;
                overflow = true;
            }
            low |= buffer >> (8 - kExtraBits);
            range <<= 8;
        }
    };

    // The symbol loop, on local copies of the model's hot state as well
    // (written back before the model is used or anything can throw).
    // Normalisation: above 0x80 one or two steps always lift the range over
    // the bottom value, so while two input bytes are left they are taken at
    // once; the first symbol of a stream (range 128) and the end of the input
    // go through the byte-wise loop. Symbols come from the decoding table:
    // every quotient from Cum(256) on is the end symbol (also one above 4095,
    // which the lookup would clamp to 4095, as Cum(256) < 4096). A byte
    // symbol s has Cum(s + 1) <= Cum(256) < 4096, so its range is help times
    // its frequency.
    const uint32_t* table = model.DecodeTable();
    uint32_t endCum = model.Cum(JnQSModel::kEndSymbol);
    int32_t left = model.left_;
    int32_t incr = model.incr_;
    uint16_t* const newf = model.newf_.get();
    while (written < limit && !overflow) {
        if (range <= kBottomValue) {
            if (range > 0x80 && inLength - inPos >= 2) {
                const uint32_t b1 = in[inPos];
                const uint32_t carry = (buffer << kExtraBits) & 0xFF;
                // A range of 32769 passes 2^23 after one shift, while 129 to 32768 need two; 32768
                // << 16 is 2^31 and still fits.
                if (range > (kBottomValue >> 8)) {
                    low = low << 8 | carry | b1 >> 1;
                    range <<= 8;
                    buffer = b1;
                    inPos += 1;
                } else {
                    const uint32_t b2 = in[inPos + 1];
                    low = low << 16 | carry << 8 | b1 << kExtraBits | b2 >> 1;
                    range <<= 16;
                    buffer = b2;
                    inPos += 2;
                }
            } else {
                model.left_ = left;
                normalize();
            }
        }
        help = range >> JnQSModel::kTotalBits;
        const uint32_t v = low / help;
        if (v >= endCum) {
            break;
        }
        const uint32_t entry = table[v];
        out[written++] = static_cast<uint8_t>(entry);
        low -= help * (entry >> 20);
        range = help * ((entry >> 8) & 0xFFF);
        // Same order as JnQSModel::Update: rescale first, then count, so the encoder and decoder
        // change tables at the same symbol. newf stays valid because Rescale rewrites the counts
        // in place.
        if (left <= 0) {
            model.left_ = left;
            model.Rescale();
            left = model.left_;
            incr = model.incr_;
            table = model.DecodeTable();
            endCum = model.Cum(JnQSModel::kEndSymbol);
        }
        --left;
        newf[entry & 0xFF] = static_cast<uint16_t>(newf[entry & 0xFF] + incr);
    }
    // Lets the next call go on in the middle of the current rescale interval.
    model.left_ = left;

    // The end symbol, also when the limit stopped the loop.
    {
        const uint32_t lt = model.Cum(JnQSModel::kEndSymbol);
        const uint32_t next = model.Cum(JnQSModel::kSymbols);
        low -= help * lt;
        if (next <= JnQSModel::kTotal - 1) {
            range = help * (next - lt);
        } else {
            range -= help * lt;
        }
    }
    // For a stream closed by its end symbol this reads up to the last length byte: two bytes at
    // the start, three to raise the range, then one for each encoder shift. A shorter input sets
    // overflow here at the latest.
    normalize();

    inPos_ = inPos;
    written_ = written;
    low_ = low;
    range_ = range;
    help_ = help;
    buffer_ = static_cast<uint8_t>(buffer);
    overflow_ = overflow;
    // Bytes already stored in the output stay there; only the count is cleared.
    if (overflow) {
        count_ = 0;
        return false;
    }
    count_ = written;
    return true;
}
