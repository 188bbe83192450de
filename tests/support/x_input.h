#pragma once
// The X server's own keyboard and pointer, as a user's hands: through the server's test
// extension a key goes to whichever window holds the input focus, so a test sees where keys
// really go. Only on a real X server ($DISPLAY), and where the test extension's development
// files were found (TARNWELL_HAVE_XTEST); elsewhere Connected() is false.
#include <cstdint>

struct xcb_connection_t;

namespace tarnwell::test {

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool Connected() const { return m_connection != nullptr; }
    // The window that holds the input focus: its id, 0 for none, 1 for the pointer's root.
    uint32_t FocusWindow();
    // Presses and releases the key of an X keysym (0xff1b Escape, 0xff0d Return); false
    // when the keyboard has no such key.
    bool PressKey(uint32_t keysym);
    // Moves the pointer to (x, y) of the screen.
    void MovePointer(int x, int y);

    static constexpr uint32_t kEscape = 0xff1b, kReturn = 0xff0d;

private:
    void Sync();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
};

}  // namespace tarnwell::test
