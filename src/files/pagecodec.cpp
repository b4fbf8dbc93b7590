#include "files/pagecodec.h"

namespace qw {

std::string EncodePageFile(const unsigned char* page) {
    std::string out;
    out.reserve(PageFileBytes + 64);
    for (int n = 0; n < PageFileBytes; n++) {
        if (page[n] == 0x0A) out.push_back('\r');
        out.push_back(static_cast<char>(page[n]));
    }
    return out;
}

bool DecodePageFileChunk(const unsigned char* data, std::size_t size, unsigned char* page,
                         int& taken) {
    for (std::size_t n = 0; n < size; n++) {
        if (taken >= PageFileBytes) return false;
        unsigned char b = data[n];
        if (b == 0x0D) continue;
        if (b == 0x1A) return false;
        page[taken++] = b;
    }
    return taken < PageFileBytes;
}

int DecodePageFile(const unsigned char* data, std::size_t size, unsigned char* page) {
    int taken = 0;
    DecodePageFileChunk(data, size, page, taken);
    return taken;
}

}  // namespace qw
