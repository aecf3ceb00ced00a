// Writes 10 GB into a file.
#include <cstdio>
#include <vector>
int main()
{
    std::vector<char> block(1 << 20, 'x');
    FILE* f = std::fopen("big.dat", "wb");
    for (int i = 0; f && i < 10 * 1024; ++i) std::fwrite(block.data(), 1, block.size(), f);
    return 0;
}
