#pragma once

// The script assembler and disassembler: a readable source language for
// compiled scripts and the scene table (see docs/SCRIPT_LANGUAGE.md).
//
// Several source files make one game: each names its script number, holds
// its label blocks and may declare scenes. Finish() resolves the labels,
// computes the scene table's capacities from the scripts and reports every
// error with its file and line.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script_binary.h"

namespace tools {

struct AssembledScript {
    uint32_t number = 0;
    ScriptBinary binary;
    std::map<std::string, uint32_t> blockOffsets;  // label block name -> code offset

    std::vector<uint8_t> Bytes() const { return binary.Serialize(); }
};

class ScriptAssembler {
public:
    ScriptAssembler();
    ~ScriptAssembler();
    ScriptAssembler(const ScriptAssembler&) = delete;
    ScriptAssembler& operator=(const ScriptAssembler&) = delete;

    // Assembles one source file; `name` appears in error messages. False
    // when it had errors (they are kept in Errors()).
    bool AddSource(const std::string& name, const std::string& text);
    // Resolves scenes and builds the scene table. False on errors.
    bool Finish();

    // "file:line: message" for every error so far.
    const std::vector<std::string>& Errors() const { return errors_; }
    const std::vector<AssembledScript>& Scripts() const { return scripts_; }
    const AssembledScript* Script(uint32_t number) const;
    const SceneTableBinary& SceneTable() const { return sceneTable_; }

    // Writes every "scr%05d.tvn" and "Scene.tbl" into `folder` (created when
    // missing). False with a message when a file cannot be written.
    bool WriteTo(const std::string& folder, std::string* error) const;

private:
    struct Impl;
    Impl* impl_;
    std::vector<std::string> errors_;
    std::vector<AssembledScript> scripts_;
    SceneTableBinary sceneTable_;
};

// Assembles sources in one go: {name, text} pairs. Errors go to `errors`.
bool AssembleSources(const std::vector<std::pair<std::string, std::string>>& sources,
                     ScriptAssembler& out);

// Turns a compiled script back into source; assembling that source again
// gives the same bytes. False (with `error`) when the file is not a script.
bool DisassembleScript(const std::vector<uint8_t>& bytes, std::string& source, std::string* error);
// The scene table as source lines ("scene ... script N offset M ...") with
// its capacities.
bool DisassembleSceneTable(const std::vector<uint8_t>& bytes, std::string& source,
                           std::string* error);

// Quotes a text as a source string literal.
std::string QuoteLiteral(const std::string& text);

}  // namespace tools
