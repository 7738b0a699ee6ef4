#include "tests/Wordsift/ServiceSupport.h"

namespace wordsift::testing {

std::string repeatedWords(std::size_t count) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += words[i % 4];
        text += (i % 12 == 11) ? '\n' : ' ';
    }
    return text;
}

}  // namespace wordsift::testing
