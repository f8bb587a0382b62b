// e2e_library.dll: what the scenarios that check the registered paths put beside the exe as each
// Quillmak*.dll. The IDE opens an add-in with LoadLibraryA; the helper does the same with every
// path a run registered, to prove it opens the library beside the exe and no other.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
