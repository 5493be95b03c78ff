// Script packs for the game's tests, made with the project's assembler: in
// memory, or written into a data root where the game machine looks for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorvtest {

// The pack's bytes; empty, with the assembler's message in error, when the
// source is refused.
std::vector<uint8_t> AssembleGamePack(const std::string& source, std::string& error);

// The path below a data root of the release pack of that name:
// "CrossPlatform/Common/Standard/Scenario/Pack/<name>R.sccb".
std::string GamePackPath(const std::string& packName);

// Assembles the source and writes the release pack below the data root
// (folders made as needed); false, with the message in error, when refused
// or not written.
bool WriteGamePack(const std::string& dataRoot, const std::string& packName, const std::string& source,
                   std::string& error);

} // namespace qorvtest
