#pragma once

// Carry-less 32-bit range coder (Schindler's scheme) over an adaptive,
// quasi-static order-0 model of 257 symbols: the 256 byte values and an end
// symbol. The save files compress their records with it, and the Brisel pack
// decoder decodes its range-coded blocks with it.
//
// The model carries over from one Encode or Decode call to the next on the
// same object: an encoder and a decoder stay in step only when they process
// the same buffers in the same order. A fresh object starts from the initial
// counts. Coding operations never throw; an object is used by one caller at a
// time (the busy flag only refuses re-entry).

#include <cstdint>
#include <memory>

// Quasi-static frequency model with a 12-bit total (4096).
class JnQSModel {
public:
    static constexpr int kSymbols = 257;
    static constexpr int kEndSymbol = 256;
    static constexpr int kTotalBits = 12;
    static constexpr uint32_t kTotal = 1u << kTotalBits;
    static constexpr int kTargetRescale = 2000;
    // Entries the decoding table is filled with at a time; the table has as
    // many entries of padding after its 4096.
    static constexpr int kDecodeBlock = 4;

    JnQSModel() = default;
    JnQSModel(const JnQSModel&) = delete;
    JnQSModel& operator=(const JnQSModel&) = delete;

    // Allocates the tables (the decoding table only when `withSearch`) and
    // resets the model. False when memory is exhausted.
    bool Init(bool withSearch);
    // Frees the tables and clears the ready flag.
    void Free();
    // Back to the initial counts: rescale interval 18, then one rescale.
    // Raises std::logic_error when the counts are inconsistent.
    void Reset();
    bool Ready() const { return ready_; }
    bool HasSearch() const { return decode_ != nullptr; }

    // Cumulative frequency below symbol `s` (0 to 257).
    uint32_t Cum(int s) const { return cf_[s]; }
    // The 258 cumulative frequencies; valid while the model is ready.
    const uint16_t* CumTable() const { return cf_.get(); }

    // Counts symbol `s` (never the end symbol) after it was coded.
    void Update(int s) {
        if (left_ <= 0) {
            Rescale();
        }
        --left_;
        newf_[s] = static_cast<uint16_t>(newf_[s] + incr_);
    }

    // The symbol whose cumulative interval holds `v` (0 to 4095). Needs the
    // decoding table.
    int Lookup(uint32_t v) const {
        if (v >= cf_[kEndSymbol]) {
            return kEndSymbol;
        }
        return static_cast<int>(decode_[v] & 0xFF);
    }

    // Decoding table, present when the model was initialised for decoding:
    // for every value v below Cum(256), the byte symbol s whose interval
    // holds v, packed as s | (Cum(s + 1) - Cum(s)) << 8 | Cum(s) << 20 (both
    // fit 12 bits, as Cum(256) is below the total); the entries from
    // Cum(256) on are 0. Rebuilt whenever the cumulative frequencies change;
    // valid while the model is ready.
    const uint32_t* DecodeTable() const { return decode_.get(); }

    // Model state, for tests.
    int32_t Left() const { return left_; }
    int32_t NextLeft() const { return nextleft_; }
    int32_t RescaleInterval() const { return rescale_; }
    int32_t Increment() const { return incr_; }
    uint32_t Count(int s) const { return newf_[s]; }

private:
    friend class JnRangeDecode;
    void Rescale();
    void BuildDecodeTable();

    bool ready_ = false;
    int32_t n_ = kSymbols;
    int32_t left_ = 0;
    int32_t nextleft_ = 0;
    int32_t rescale_ = 0;
    int32_t targetrescale_ = kTargetRescale;
    int32_t incr_ = 0;
    std::unique_ptr<uint16_t[]> cf_;
    std::unique_ptr<uint16_t[]> newf_;
    std::unique_ptr<uint32_t[]> decode_;
};

class JnRangeEncode {
public:
    JnRangeEncode() = default;
    JnRangeEncode(const JnRangeEncode&) = delete;
    JnRangeEncode& operator=(const JnRangeEncode&) = delete;

    // Initialises the model (without a decoding table) when it is not ready
    // yet; a second call keeps the model as it is. True when ready.
    bool Init();
    // Codes `srcLen` bytes of `src` followed by the end symbol into `dst`,
    // which holds `dstCap` bytes. True on success, with the coded length in
    // ResultLength(). False when the coded stream did not fit (length 0, and
    // nothing usable in `dst`), when not initialised or busy, or on an
    // internal error (length left as it was). A source length of 0 or less
    // writes nothing, sets the length to 0 and returns true.
    bool Encode(const void* src, void* dst, int32_t srcLen, int32_t dstCap);
    // The length of the last result.
    int32_t ResultLength() const { return length_; }
    // Frees the model's tables and clears the ready flags.
    void Free();

    bool IsReady() const { return modelReady_ && model_.Ready(); }
    const JnQSModel& Model() const { return model_; }

private:
    void Normalize();
    void Emit(uint8_t b) {
        if (written_ >= capacity_) {
            overflow_ = true;
            return;
        }
        out_[written_++] = b;
    }

    bool modelReady_ = false;
    bool busy_ = false;
    int32_t length_ = 0;
    bool overflow_ = false;
    const uint8_t* in_ = nullptr;
    uint8_t* out_ = nullptr;
    int32_t consumed_ = 0;
    int32_t written_ = 0;
    int32_t inLength_ = 0;
    int32_t capacity_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    int32_t help_ = 0;
    uint8_t buffer_ = 0;
    int32_t byteCount_ = 0;
    JnQSModel model_;
};

class JnRangeDecode {
public:
    JnRangeDecode() = default;
    JnRangeDecode(const JnRangeDecode&) = delete;
    JnRangeDecode& operator=(const JnRangeDecode&) = delete;

    // Initialises the model with its decoding table when it is not ready yet;
    // a second call keeps the model as it is. True when ready.
    bool Init();
    // Decodes the `srcLen` coded bytes of `src` into `dst` until the end
    // symbol, `limit` symbols (the capacity of `dst`) or the end of input.
    // True on success, with the number of bytes written in ResultCount().
    // False when decoding ran past the end of the coded bytes (count 0), when
    // not initialised or busy, or on an internal error (count left as it
    // was). A coded length of 0 or less, or a limit of 0 or less, writes
    // nothing, sets the count to 0 and returns true.
    bool Decode(const void* src, void* dst, int32_t srcLen, int32_t limit);
    // The number of symbols of the last result.
    int32_t ResultCount() const { return count_; }
    // Frees the model's tables and initialises the model again, as after
    // Init; used between Brisel blocks. False when memory is exhausted.
    bool Reset();
    // Frees the model's tables and clears the ready flags.
    void Free();

    bool IsReady() const { return modelReady_ && model_.Ready(); }
    const JnQSModel& Model() const { return model_; }

private:
    bool DecodeStream();

    bool modelReady_ = false;
    bool busy_ = false;
    int32_t count_ = 0;
    bool overflow_ = false;
    const uint8_t* in_ = nullptr;
    uint8_t* out_ = nullptr;
    int32_t inPos_ = 0;
    int32_t written_ = 0;
    int32_t inLength_ = 0;
    int32_t limit_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    uint32_t help_ = 0;
    uint8_t buffer_ = 0;
    JnQSModel model_;
};
