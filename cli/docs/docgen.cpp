// docgen.cpp - mavo-cli-docgen, a build tool: writes the manual page or the
// bash completion of mavo-cli from its command table.
//     mavo-cli-docgen man TEMPLATE VERSION OUT
//     mavo-cli-docgen bash OUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "docs.h"

int main(int argc, char **argv)
{
    bool man = argc == 5 && std::strcmp(argv[1], "man") == 0;
    bool bash = argc == 3 && std::strcmp(argv[1], "bash") == 0;
    if (!man && !bash) {
        std::fprintf(stderr, "usage: mavo-cli-docgen man TEMPLATE VERSION OUT | bash OUT\n");
        return 2;
    }
    std::string templ;
    if (man) {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", argv[2]);
            return 1;
        }
        templ = text.str();
    }
    const char *out = argv[argc - 1];
    std::FILE *stream = std::fopen(out, "w");
    if (!stream) {
        std::fprintf(stderr, "%s: cannot write\n", out);
        return 1;
    }
    bool ok = man ? mavocli::writeManPage(stream, templ, argv[3])
                  : mavocli::writeBashCompletion(stream);
    ok = std::fclose(stream) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write (or the template has no @COMMANDS@ line)\n", out);
        std::remove(out);
        return 1;
    }
    return 0;
}
