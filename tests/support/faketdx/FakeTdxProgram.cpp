// A stand-in for TongDaXin on Windows: a plain Win32 program with the windows our batch talks to
// (the main window of class "TdxW_MainFrame_Class", its "#32770" child that takes the commands,
// and the top-level "#32770" dialog "自定义数据管理器"). Every message those windows receive is
// written to the log file given as the first argument, one line each:
//   <milliseconds since start> <main|target|manager> <message in hex> <wParam> <lParam> <post|send> <present|absent>
// where "send" marks a message whose sender waits for the answer, and the last field tells whether
// the file named by the second argument existed when the message came (the import's output).
// The line "ready" says that the windows exist. The program runs until it is ended.

#include <windows.h>

#include <cstdio>

namespace {

FILE* logFile = nullptr;
LARGE_INTEGER started;
LARGE_INTEGER frequency;
const wchar_t* watchedFile = L"";
HWND mainWindow = nullptr;
HWND targetWindow = nullptr;
HWND managerWindow = nullptr;
WNDPROC dialogProcedure = nullptr;

const char* nameOf(HWND window)
{
    if (window == mainWindow)
        return "main";
    if (window == targetWindow)
        return "target";
    if (window == managerWindow)
        return "manager";
    return "other";
}

void logMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double ms = double(now.QuadPart - started.QuadPart) * 1000.0 / double(frequency.QuadPart);
    const bool sent = (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND;
    const bool present = GetFileAttributesW(watchedFile) != INVALID_FILE_ATTRIBUTES;
    std::fprintf(logFile, "%.1f %s 0x%04x %llu %lld %s %s\n", ms, nameOf(window), message,
                 static_cast<unsigned long long>(wParam), static_cast<long long>(lParam), sent ? "send" : "post",
                 present ? "present" : "absent");
    std::fflush(logFile);
}

LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    logMessage(window, message, wParam, lParam);
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The dialogs keep the system's dialog procedure; a close request is only logged, so that the
// manager is there for every close the batch sends.
LRESULT CALLBACK dialogSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    logMessage(window, message, wParam, lParam);
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
        return 0;
    if (message == WM_COMMAND)
        return 0;
    return CallWindowProcW(dialogProcedure, window, message, wParam, lParam);
}

HWND makeDialog(const wchar_t* title, HWND parent)
{
    const DWORD style = parent ? WS_CHILD : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    HWND dialog = CreateWindowExW(0, L"#32770", title, style, 0, 0, 200, 100, parent, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (dialog) {
        const auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&dialogSubclass)));
        if (!dialogProcedure)
            dialogProcedure = previous;
    }
    return dialog;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake_tdx LOGFILE WATCHEDFILE\n");
        return 2;
    }
    watchedFile = argv[2];
    logFile = _wfopen(argv[1], L"wb");
    if (!logFile) {
        std::fprintf(stderr, "fake_tdx: cannot write the log file\n");
        return 1;
    }
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);

    WNDCLASSEXW mainClass{};
    mainClass.cbSize = sizeof mainClass;
    mainClass.lpfnWndProc = &mainProcedure;
    mainClass.hInstance = GetModuleHandleW(nullptr);
    mainClass.lpszClassName = L"TdxW_MainFrame_Class";
    if (!RegisterClassExW(&mainClass)) {
        std::fprintf(stderr, "fake_tdx: RegisterClassEx failed (%lu)\n", GetLastError());
        return 1;
    }
    mainWindow = CreateWindowExW(0, L"TdxW_MainFrame_Class", L"通达信金融终端", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                 nullptr, nullptr, mainClass.hInstance, nullptr);
    if (mainWindow)
        targetWindow = makeDialog(L"", mainWindow);
    managerWindow = makeDialog(L"自定义数据管理器", nullptr);
    if (!mainWindow || !targetWindow || !managerWindow) {
        std::fprintf(stderr, "fake_tdx: CreateWindowEx failed (%lu)\n", GetLastError());
        return 1;
    }
    std::fprintf(logFile, "ready\n");
    std::fflush(logFile);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::fclose(logFile);
    return 0;
}
