#pragma once

// The game's own exceptions: `EGameErr` when a unit or resource cannot be
// built or a fixed-size store overflows, `EGameEnd` to unwind the game thread
// at the end of the game. Both carry a fixed text that `what` returns.

#include <exception>
#include <string>
#include <utility>

class EGameErr : public std::exception {
public:
    EGameErr() : text_("GameErr") {}
    // `detail` names the case for diagnostics and tests; it is never shown to
    // the player and `what` still returns "GameErr".
    explicit EGameErr(std::string detail) : text_("GameErr"), detail_(std::move(detail)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& Detail() const noexcept { return detail_; }

private:
    std::string text_;
    std::string detail_;
};

class EGameEnd : public std::exception {
public:
    EGameEnd() : text_("GameEnd") {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};
