// A library that loads but has no dialog to show.
extern "C" __attribute__((visibility("default"))) int TerminalVersion()
{
    return 1;
}
