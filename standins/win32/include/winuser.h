// Windows and messages of the Win32 stand-in: window classes, top-level, child and message-only
// windows, window user data, and one message queue per thread (GetMessageW, PostMessageW,
// SendMessageW, DispatchMessageW, DefWindowProcW). Device-change notification: <dbt.h>.
#pragma once
#include <windows.h>

typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef WORD ATOM;
struct HMENU__;
typedef HMENU__* HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HBRUSH;
typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define MAKEINTATOM(atom) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(atom))))

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_DEVICECHANGE 0x0219
#define WM_USER 0x0400

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_FILTER_PROC 1427L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_MESSAGE_SYNC_ONLY 1159L

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;
static_assert(sizeof(WNDCLASSEXW) == 80);

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
static_assert(sizeof(CREATESTRUCTW) == 80);

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
} MSG, *PMSG, *LPMSG;
static_assert(sizeof(MSG) == 48);

// Classes are found by name (or atom) and module instance; a class with live windows cannot go.
WINBASEAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass);
WINBASEAPI BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// parent HWND_MESSAGE makes a message-only window, parent null a top-level one. The window
// belongs to the calling thread, which gets its message queue.
WINBASEAPI HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID parameter);
// Answers the previous parent (HWND_MESSAGE for a message-only window, the desktop for a
// top-level one); null with the last error on failure.
WINBASEAPI HWND WINAPI SetParent(HWND window, HWND newParent);
WINBASEAPI HWND WINAPI GetParent(HWND window);
WINBASEAPI HWND WINAPI GetDesktopWindow();
// GWLP_USERDATA and GWLP_WNDPROC; like Windows, success does not clear the last error.
WINBASEAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
WINBASEAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
WINBASEAPI BOOL WINAPI IsWindow(HWND window);
// Only on the window's own thread; the procedure gets WM_DESTROY and WM_NCDESTROY.
WINBASEAPI BOOL WINAPI DestroyWindow(HWND window);
WINBASEAPI DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);

// WM_CLOSE destroys the window; WM_NCCREATE answers TRUE; everything else 0.
WINBASEAPI LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for the next message of the calling thread (for the window, or any when window is null);
// messages sent from other threads and device broadcasts run the window procedure inside it.
// 0 for WM_QUIT, -1 (with the last error) for a window that is not one of this thread's.
WINBASEAPI BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG* message);
WINBASEAPI LRESULT WINAPI DispatchMessageW(const MSG* message);
// A null window posts to the calling thread's own queue.
WINBASEAPI BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI void WINAPI PostQuitMessage(int exitCode);
// On the window's thread it calls the procedure; from another thread it waits until the window's
// thread handled it inside GetMessageW (0 when the window or its thread goes first).
WINBASEAPI LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
