// Runs a program while a file is held open the way a spreadsheet program holds the table it shows:
// read, shared for reading only, so that the file can be neither written nor replaced meanwhile.
// Usage: ts_e2e_hold_open FILE PROGRAM [ARGUMENT...]; exits with the program's status.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: ts_e2e_hold_open FILE PROGRAM [ARGUMENT...]\n", stderr);
        return 100;
    }
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "ts_e2e_hold_open: cannot open %s\n", argv[1]);
        return 101;
    }
    std::string command;
    for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "ts_e2e_hold_open: cannot run %s\n", command.c_str());
        return 102;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 103;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(held);
    return static_cast<int>(status);
}
