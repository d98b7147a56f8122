// Checks of the program's own functions, built from its sources, for what a
// run of the binary shows too slowly or not at all:
//   units siphash      the name hash against 64 SipHash-1-3 vectors made
//                      for it (below)
//   units slots N      N names in a name table spread over its slots, not
//                      in one run of them
//   units records N    the records of caches made for N PATHs are hardly
//                      ever alike
//   units shown        paths shown in a buffer too short for them: cut at a
//                      whole character or escape, and marked
// Each prints what it found, and exits 1 with the first thing that is wrong.
// Like the program, it needs no C++ run-time library.

#include "../src/digest.h"
#include "../src/names.h"
#include "../src/record.h"
#include "../src/shown.h"
#include "../src/user.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// SipHash-1-3 of the bytes 0, 1, ... n - 1 under the key 0, 1, ... 15, for n
// from 0 to 63, laid out as the published reference vectors of SipHash-2-4
// are. SipHash-1-3 has no published vectors: these were made for this test
// by a SipHash-c-d of the project's own, which gives SipHash-2-4's reference
// vectors and agrees with the SipHash-1-3 that CPython 3.11 hashes bytes
// with.
constexpr std::uint64_t vectors[64] = {
    0xabac0158050fc4dc, 0xc9f49bf37d57ca93, 0x82cb9b024dc7d44d, 0x8bf80ab8e7ddf7fb,
    0xcf75576088d38328, 0xdef9d52f49533b67, 0xc50d2b50c59f22a7, 0xd3927d989bb11140,
    0x369095118d299a8e, 0x25a48eb36c063de4, 0x79de85ee92ff097f, 0x70c118c1f94dc352,
    0x78a384b157b4d9a2, 0x306f760c1229ffa7, 0x605aa111c0f95d34, 0xd320d86d2a519956,
    0xcc4fdd1a7d908b66, 0x9cf2689063dbd80c, 0x8ffc389cb473e63e, 0xf21f9de58d297d1c,
    0xc0dc2f46a6cce040, 0xb992abfe2b45f844, 0x7ffe7b9ba320872e, 0x525a0e7fdae6c123,
    0xf464aeb267349c8c, 0x45cd5928705b0979, 0x3a3e35e3ca9913a5, 0xa91dc74e4ade3b35,
    0xfb0bed02ef6cd00d, 0x88d93cb44ab1e1f4, 0x540f11d643c5e663, 0x2370dd1f8c21d1bc,
    0x81157b6c16a7b60d, 0x4d54b9e57a8ff9bf, 0x759f12781f2a753e, 0xcea1a3bebf186b91,
    0x2cf508d3ada26206, 0xb6101c2da3c33057, 0xb3f47496ae3a36a1, 0x626b57547b108392,
    0xc1d2363299e41531, 0x667cc1923f1ad944, 0x65704ffec8138825, 0x24f280d1c28949a6,
    0xc2ca1cedfaf8876b, 0xc2164bfc9f042196, 0xa16e9c9368b1d623, 0x49fb169c8b5114fd,
    0x9f3143f8df074c46, 0xc6fdaf2412cc86b3, 0x7eaf49d10a52098f, 0x1cf313559d292f9a,
    0xc44a30dda2f41f12, 0x36fae98943a71ed0, 0x318fb34c73f0bce6, 0xa27abf3670a7e980,
    0xb4bcc0db243c6d75, 0x23f8d852fdb71513, 0x8f035f4da67d8a08, 0xd89cd0e5b7e8f148,
    0xf6f4e6bcf7a644ee, 0xaec59ad80f1837f2, 0xc3b2f6154b6694e0, 0x9d199062b7bbb3a8,
};

int siphash()
{
    std::uint64_t key[2] = {0, 0};
    for (int i = 0; i < 16; ++i)
        key[i / 8] |= std::uint64_t{static_cast<unsigned char>(i)} << (8 * (i % 8));
    char bytes[64];
    for (int n = 0; n < 64; ++n) {
        bytes[n] = static_cast<char>(n);
        const std::uint64_t hash = sip_hash13(key[0], key[1], std::string_view(bytes, n));
        if (hash != vectors[n]) {
            std::printf("SipHash-1-3 of %d bytes: %016llx, expected %016llx\n", n,
                        static_cast<unsigned long long>(hash),
                        static_cast<unsigned long long>(vectors[n]));
            return 1;
        }
    }
    std::printf("64 SipHash-1-3 vectors agree\n");
    return 0;
}

// The longest run of filled slots in a table of count names: tens at most
// where names land anywhere (14 for 20,000 names), and all of them where
// every name lands in one slot. The limit, 1,000, lies far from both.
int slots(long count)
{
    name_table table;
    char name[32];
    for (long i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "command%ld", i);
        std::uint32_t& slot = find_name(table, name);
        add_name(table, slot, name);
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < table.slot_count; ++i) {
        run = table.slots[i] != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::printf("%ld names in %zu slots: the longest run of filled slots is %zu\n", count,
                table.slot_count, longest);
    return longest <= 1000 ? 0 : 1;
}

// The records of the caches made for count PATHs of one missing component
// each, as a run for each would make them: no more than one pair alike.
int records(long count)
{
    become_real_user();
    auto* found = static_cast<long*>(std::calloc(static_cast<std::size_t>(count), sizeof(long)));
    if (found == nullptr)
        return 1;
    char path[64];
    for (long i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/nowhere/missing/%ld", i);
        path_digest given = digest_path(path);
        add_status(given, nullptr);
        found[i] = record_of(given);
        if (!is_record(found[i])) {
            std::printf("the record of PATH=%s, %ld, reads as none\n", path, found[i]);
            return 1;
        }
    }
    // A comparison of its own: libc++ keeps its sort of plain integers in
    // its library, which the musl build does not link.
    std::sort(found, found + count, [](long left, long right) { return left < right; });
    long alike = 0;
    for (long i = 1; i < count; ++i)
        alike += found[i] == found[i - 1] ? 1 : 0;
    std::free(found);
    std::printf("%ld PATHs, %ld records alike\n", count, alike);
    return alike <= 1 ? 0 : 1;
}

// How show_path shows a path in a buffer of a given size, and whether in a
// UTF-8 locale: a cut falls between whole characters as shown, escapes
// included, with the mark after them; a path that fits is shown whole, and
// marked only where it was cut before.
int shown()
{
    struct shown_case {
        const char* path;
        bool cut;
        bool utf8;
        std::size_t size;
        const char* expected;
    };
    constexpr shown_case cases[] = {
        {"abcdef", false, true, 7, "abcdef"},
        {"abcdef", true, true, 11, "abcdef\\..."},
        {"abcdefg", false, true, 7, "ab\\..."},
        {"a\303\251\303\251x", false, true, 7, "a\303\251\303\251x"},
        {"a\303\251\303\251\303\251x", false, true, 8, "a\303\251\\..."},
        {"a\303\251\303\251x", false, true, 6, "a\\..."},
        {"a\303\251x", false, false, 11, "a\\303\\251x"},
        {"a\303\251x", false, false, 10, "a\\303\\..."},
        {"a\303\251x", false, false, 9, "a\\..."},
        {"a\nbcdef", false, true, 8, "a\\n\\..."},
        {"a\nbcdef", false, true, 7, "a\\..."},
        {"a\\b", false, true, 4, "a\\\\"},
        {"abcdef", false, true, 4, "abc"},
    };
    for (const shown_case& each : cases) {
        char out[32];
        show_path(each.path, each.cut, each.utf8, out, each.size);
        if (std::strcmp(out, each.expected) != 0) {
            std::printf("show_path(\"%s\", %d, %d, %zu) gave \"%s\", expected \"%s\"\n", each.path,
                        each.cut, each.utf8, each.size, out, each.expected);
            return 1;
        }
    }
    std::printf("%zu paths shown as expected\n", sizeof cases / sizeof cases[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* check = argc > 1 ? argv[1] : "";
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (std::strcmp(check, "siphash") == 0)
        return siphash();
    if (std::strcmp(check, "slots") == 0)
        return slots(count);
    if (std::strcmp(check, "records") == 0)
        return records(count);
    if (std::strcmp(check, "shown") == 0)
        return shown();
    std::fprintf(stderr, "usage: units siphash | slots N | records N | shown\n");
    return 2;
}
