// config_hash.h - the overlay code-generation configuration hash.
//
// Native overlay shards are compiled with the title's code-generation settings
// baked in (the widescreen and cull sites that must be intercepted, the
// recompiler's instruction patches and site lists, the mods' immediate-patch
// sites). overlay_codegen_config_hash reduces exactly those parts of a
// GameConfig to one 32-bit value that the shard cache keys its folders by, so
// a shard built for one configuration is never used with another.
//
// The value is 32-bit FNV-1a over a fixed byte encoding and is the same on
// every run and every host: plain address lists are sorted and de-duplicated,
// record lists sorted, before they are fed, so the order of entries in
// game.toml and repeated plain addresses do not change it. Changing what is
// fed, or how, changes every cache key; bump the tag text when doing so.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "config_types.h"

namespace VandroselV4 {

/// A 32-bit FNV-1a state fed byte by byte; no final mixing.
class ConfigHash {
public:
    static constexpr uint32_t OFFSET_BASIS = 0x811C9DC5u;
    static constexpr uint32_t PRIME = 0x01000193u;

    void byte(uint8_t b) { state_ = (state_ ^ b) * PRIME; }
    /// The text's bytes, then one zero byte.
    void text(std::string_view s);
    /// Four bytes, least significant first.
    void u32(uint32_t v);
    /// u32 of the address with its segment bits cleared (address & 0x1FFFFFFF).
    void phys(uint32_t address) { u32(address & 0x1FFFFFFFu); }
    /// text(label), then the number of distinct values and each distinct value
    /// in ascending order.
    void words(std::string_view label, std::vector<uint32_t> list);

    uint32_t value() const { return state_; }

private:
    uint32_t state_ = OFFSET_BASIS;
};

/// The code-generation configuration hash of `config` (left unchanged).
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace VandroselV4
