// The helper of the mail-search benchmark (see README.md):
//
//   mail_bench corpus FOLDER [MESSAGES] [SEED]
//       makes a reproducible mail folder: a maildir ("cur" folders of 500
//       messages each) of plain, multipart (plain and HTML, quoted-printable)
//       and Latin-1 messages of 80 to 400 words drawn with Zipf frequencies from
//       20,000 made-up words; prints the messages made and a word that is in
//       about 10% of them.
//   mail_bench settings FOLDER
//       makes FOLDER the mail folder in the settings of $XDG_CONFIG_HOME.
//
// The searches themselves are run by quorvel-find, as a user's search runs.

#include "Corvix/commands/MailSearchCommand.h"
#include "bench/MadeUpWords.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kVocabulary = 20000;
constexpr int kMessagesPerFolder = 500;
constexpr int kProbeRank = 300;  // a word of this rank is in about 10% of the messages

std::string wordFor(int rank) { return bench::madeUpWord(rank, 'q'); }

int makeCorpus(const fs::path& folder, int messages, unsigned seed) {
    std::mt19937_64 random(seed);
    bench::ZipfRanks ranks(kVocabulary);
    std::uniform_int_distribution<int> length(80, 400);
    auto words = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += wordFor(ranks.draw(random));
            text += (i + 1) % 12 == 0 ? "\n" : " ";
        }
        return text;
    };
    for (int index = 0; index < messages; ++index) {
        const fs::path cur = folder / ("box" + std::to_string(index / kMessagesPerFolder)) / "cur";
        fs::create_directories(cur);
        std::ofstream out(cur / (std::to_string(1700000000 + index) + ".M" + std::to_string(index) + ".bench:2,S"),
                          std::ios::binary);
        out << "From: sender" << index % 97 << "@example.org\n"
            << "To: reader@example.org\n"
            << "Subject: " << words(5) << "\n"
            << "Message-ID: <" << index << "@bench.example.org>\n"
            << "MIME-Version: 1.0\n";
        const std::string body = words(length(random));
        switch (index % 3) {
            case 0:
                out << "Content-Type: text/plain; charset=utf-8\n\n" << body;
                break;
            case 1:
                out << "Content-Type: multipart/alternative; boundary=\"b" << index << "\"\n\n"
                    << "--b" << index << "\nContent-Type: text/plain; charset=utf-8\n"
                    << "Content-Transfer-Encoding: quoted-printable\n\n" << body << "\n--b" << index
                    << "\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>" << body << "</p></body></html>\n--b"
                    << index << "--\n";
                break;
            default:
                out << "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: 8bit\n\ncaf\xe9 " << body;
                break;
        }
    }
    std::printf("%d messages; probe word %s\n", messages, wordFor(kProbeRank).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "corpus" && argc >= 3) {
        return makeCorpus(argv[2], argc > 3 ? std::atoi(argv[3]) : 10000,
                          argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 36u);
    }
    if (mode == "settings" && argc == 3) {
        platform::UserDefaults::standard().set(corvix::MailSearchDataSource::kMailFolderKey,
                                               fs::absolute(argv[2]).string());
        return platform::UserDefaults::standard().synchronize() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: mail_bench corpus FOLDER [MESSAGES] [SEED] | mail_bench settings FOLDER\n");
    return 64;
}
