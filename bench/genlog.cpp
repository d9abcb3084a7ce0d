/*
 * genlog.cpp --
 *
 *	Writes the logs the benchmarks read: always the same bytes for the
 *	same arguments.
 *
 *	genlog log PATH BYTES
 *		A Veldscope log saved as RTF: a header, then lines of copies,
 *		checks and retries ending in CR LF, about 3 in 100 holding
 *		"failed", until the file holds at least BYTES.
 *	genlog lines PATH N
 *		The same log, N lines long in all.
 *	genlog line PATH BYTES [failed]
 *		One line of BYTES bytes without a line end, of plain RTF-ish
 *		text that never holds "failed"; with "failed", the word is
 *		written 100 bytes before the end.
 */

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

std::uint64_t seed = 0x9e3779b97f4a7c15u;

/* A small fast generator (xorshift64*): the same numbers on every run. */
std::uint64_t
rnd()
{
    seed ^= seed >> 12;
    seed ^= seed << 25;
    seed ^= seed >> 27;
    return seed * 0x2545f4914f6cdd1du;
}

unsigned
below(unsigned n)
{
    return static_cast<unsigned>(rnd() % n);
}

/* One line of the log, its CR LF included. */
void
logline(std::string &s, std::uint64_t n)
{
    static const char *const verbs[] = {"Copy", "Verify", "Parse", "Calculating checksum of"};
    static const char *const ends[] = {
        "succeeded!",   "complete",   "succeeded!",    "Duration 0.%03u s",
        "skip: exists", "succeeded!", "reset slot %u",
    };
    char buf[320];
    int len;
    unsigned h = 6 + below(12), m = below(60), sec = below(60), ms = below(1000);
    unsigned proj = below(900), file = below(100000), slot = 1 + below(4);
    unsigned pick = below(100);

    if (pick < 3) {
        len = std::snprintf(
            buf, sizeof buf,
            "\\par %02u:%02u:%02u.%03u [%llu] Copy C:\\\\Projects\\\\P%04u\\\\Scan_%05u."
            "dat -> K:\\\\Card%u\\\\Scan_%05u.dat failed (error 0x80070020)\\line\r\n",
            h, m, sec, ms, static_cast<unsigned long long>(n), proj, file, slot, file);
    } else if (pick < 6) {
        len = std::snprintf(
            buf, sizeof buf,
            "\\par %02u:%02u:%02u.%03u {\\b Timeout} waiting for card %u, retry %u\\line\r\n", h, m,
            sec, ms, slot, below(5));
    } else {
        char end[64];
        std::snprintf(end, sizeof end, ends[below(7)], below(1000));
        len = std::snprintf(
            buf, sizeof buf,
            "\\par %02u:%02u:%02u.%03u [%llu] %s C:\\\\Projects\\\\P%04u\\\\Scan_%05u.dat "
            "-> K:\\\\Card%u\\\\Scan_%05u.dat %s\\line\r\n",
            h, m, sec, ms, static_cast<unsigned long long>(n), verbs[below(4)], proj, file, slot,
            file, end);
    }
    s.append(buf, static_cast<std::size_t>(len));
}

bool
writeall(std::FILE *f, const std::string &s)
{
    return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: genlog log|lines|line PATH BYTES|N [failed]\n");
        return 2;
    }
    std::string_view kind = argv[1];
    std::uint64_t want = std::strtoull(argv[3], nullptr, 10);
    bool failed = argc > 4 && std::string_view(argv[4]) == "failed";
    std::FILE *f = std::fopen(argv[2], "wb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }

    std::uint64_t done = 0;
    std::string s;
    if (kind == "log" || kind == "lines") {
        bool bylines = kind == "lines";
        s = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset0 "
            "Consolas;}}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
            "\\pard\\f0\\fs18\\lang1033 Veldscope log\\line\r\n";
        for (std::uint64_t n = 1; bylines ? n + 3 <= want : done < want; n++) {
            logline(s, n);
            if (s.size() >= 1 << 20 || (!bylines && done + s.size() >= want)) {
                if (!writeall(f, s))
                    return 1;
                done += s.size();
                s.clear();
            }
        }
        if (!writeall(f, s))
            return 1;
    } else {
        const std::string_view unit = "\\f0\\fs18 Scan_00042.dat -> K:\\Card2 succeeded! ";
        while (s.size() < 1 << 20)
            s += unit;
        while (done < want) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(s.size(), want - done));
            std::string piece = s.substr(0, n);
            if (failed && want - done <= s.size() && n >= 100)
                std::memcpy(piece.data() + n - 100, "failed", 6);
            if (!writeall(f, piece))
                return 1;
            done += n;
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
