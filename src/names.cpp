// The set of names found by a scan: an arena and an open-addressing table
// under a keyed hash.

#include "names.h"

#include "fatal.h"
#include "hash.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <unistd.h>

namespace {

// Names are hashed with SipHash-1-3 under a key drawn once per process, the
// first time a table is grown: whoever may add names to a PATH directory
// cannot then choose names that all land in one slot, which would make every
// lookup a walk through all of them.
struct hash_key {
    std::uint64_t k0;
    std::uint64_t k1;
};
hash_key name_key;
bool keyed = false;

void draw_key()
{
    if (keyed)
        return;
    keyed = true;
#if defined(ZELTO_HAVE_GETENTROPY)
    if (getentropy(&name_key, sizeof name_key) == 0)
        return;
#endif
    // No source of entropy: the clock's nanoseconds and the process, mixed,
    // which no one can choose names for in advance either.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    name_key.k0 = hash_finish(static_cast<std::uint64_t>(now.tv_sec) * hash_multiplier ^
                              static_cast<std::uint64_t>(now.tv_nsec));
    name_key.k1 = hash_finish(name_key.k0 ^ static_cast<std::uint64_t>(getpid()));
}

constexpr std::uint64_t rotate(std::uint64_t word, int bits)
{
    return (word << bits) | (word >> (64 - bits));
}

struct sip_state {
    std::uint64_t v0, v1, v2, v3;
};

void sip_round(sip_state& s)
{
    s.v0 += s.v1;
    s.v1 = rotate(s.v1, 13) ^ s.v0;
    s.v0 = rotate(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = rotate(s.v3, 16) ^ s.v2;
    s.v0 += s.v3;
    s.v3 = rotate(s.v3, 21) ^ s.v0;
    s.v2 += s.v1;
    s.v1 = rotate(s.v1, 17) ^ s.v2;
    s.v2 = rotate(s.v2, 32);
}

void sip_word(sip_state& s, std::uint64_t word)
{
    s.v3 ^= word;
    sip_round(s);
    s.v0 ^= word;
}

// The little-endian word of count bytes (at most eight) at bytes.
std::uint64_t load_word(const char* bytes, std::size_t count)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return word;
}

std::size_t hash_name(std::string_view name)
{
    return static_cast<std::size_t>(sip_hash13(name_key.k0, name_key.k1, name));
}

const char* stored_name(const name_table& table, std::uint32_t slot)
{
    return table.arena + slot - 1;
}

bool holds(const char* stored, std::string_view name)
{
    return std::strncmp(stored, name.data(), name.size()) == 0 && stored[name.size()] == '\0';
}

// Probes linearly from the name's home slot; the table is never more than
// half full, so an empty slot is always reached.
std::uint32_t& probe(name_table& table, std::string_view name)
{
    const std::size_t mask = table.slot_count - 1;
    for (std::size_t i = hash_name(name) & mask;; i = (i + 1) & mask) {
        std::uint32_t& slot = table.slots[i];
        if (slot == 0 || holds(stored_name(table, slot), name))
            return slot;
    }
}

void grow_lookup(name_table& table)
{
    draw_key();
    std::uint32_t* old_slots = table.slots;
    const std::size_t old_count = table.slot_count;
    const std::size_t new_count = old_count != 0 ? old_count * 2 : 1024;
    void* slots = std::calloc(new_count, sizeof *table.slots);
    if (slots == nullptr)
        fatal("malloc failed");
    table.slots = static_cast<std::uint32_t*>(slots);
    table.slot_count = new_count;
    for (std::size_t i = 0; i < old_count; ++i)
        if (old_slots[i] != 0)
            probe(table, stored_name(table, old_slots[i])) = old_slots[i];
    std::free(old_slots);
}

} // namespace

std::uint64_t sip_hash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes)
{
    sip_state s{k0 ^ 0x736f6d6570736575U, k1 ^ 0x646f72616e646f6dU, k0 ^ 0x6c7967656e657261U,
                k1 ^ 0x7465646279746573U};
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8)
        sip_word(s, load_word(bytes.data() + i, 8));
    sip_word(s, load_word(bytes.data() + whole, bytes.size() - whole) |
                    (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56));
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i)
        sip_round(s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

name_table::~name_table()
{
    std::free(arena);
    std::free(slots);
}

std::uint32_t& find_name(name_table& table, std::string_view name)
{
    if (2 * (table.count + 1) > table.slot_count)
        grow_lookup(table);
    return probe(table, name);
}

void add_name(name_table& table, std::uint32_t& slot, std::string_view name)
{
    const std::size_t needed = table.arena_used + name.size() + 1;
    if (needed > table.arena_size) {
        // Slots hold 32-bit offsets: an arena beyond them is as good as out
        // of memory.
        constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
        if (needed > limit)
            fatal("strdup failed");
        std::size_t size = table.arena_size != 0 ? table.arena_size * 2 : 4096;
        while (size < needed)
            size *= 2;
        size = std::min(size, limit);
        table.arena = static_cast<char*>(reallocate(table.arena, size, "strdup failed"));
        table.arena_size = size;
    }
    char* copy = table.arena + table.arena_used;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    slot = static_cast<std::uint32_t>(table.arena_used + 1);
    table.arena_used = needed;
    ++table.count;
}

void drop_lookup(name_table& table)
{
    std::free(table.slots);
    table.slots = nullptr;
    table.slot_count = 0;
}
