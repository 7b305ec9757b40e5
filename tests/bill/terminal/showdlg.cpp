// A stand-in for the stock-taking terminal's library: its dialog writes the counted rows that the
// test put in VB_TERMINAL_ROWS into temppdt.dat in VB_TERMINAL_FOLDER, as a terminal would.
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) void ShowDlg()
{
    const char *folder = std::getenv("VB_TERMINAL_FOLDER");
    const char *rows = std::getenv("VB_TERMINAL_ROWS");
    if (!folder || !rows)
        return;
    const std::string path = std::string(folder) + "/temppdt.dat";
    if (std::FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fputs(rows, file);
        std::fclose(file);
    }
}
