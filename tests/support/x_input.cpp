/*
 * Sends key presses and pointer moves to the X server over its own xcb connection, and asks which
 * window has the focus. The constructor connects or leaves m_connection null, and the public
 * methods test that pointer first, so without a server they do nothing or return 0 or false. Input
 * requests end with Sync, so they have reached the server when the method returns. Without
 * TARNWELL_HAVE_XTEST, stubs give the same results as a missing connection.
 */
#include "tests/support/x_input.h"

#ifdef TARNWELL_HAVE_XTEST
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#endif

namespace tarnwell::test {

#ifdef TARNWELL_HAVE_XTEST

XInput::XInput()
{
    if (!std::getenv("DISPLAY"))
        return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that object must be disconnected too.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen that DISPLAY names: for ":0.1" screenNumber is 1, so one step is taken.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_connection = c;
}

XInput::~XInput()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t XInput::FocusWindow()
{
    if (!m_connection)
        return 0;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr), &std::free);
    return reply ? reply->focus : 0;
}

bool XInput::PressKey(uint32_t keysym)
{
    if (!m_connection)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // The keycode range is inclusive: 8 to 255 gives 248, which still fits the request's uint8_t
    // count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr),
        &std::free);
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
        // The table is flat, perKey entries per keycode: with perKey 7, the key at k = 2 starts at
        // index 14. Only the first entry, the unmodified symbol, is compared, since no modifier is
        // pressed here.
        if (perKey < 1 || syms[k * perKey] != keysym)
            continue;
        const auto code = static_cast<uint8_t>(setup->min_keycode + k);
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
        return true;
    }
    return false;
}

void XInput::MovePointer(int x, int y)
{
    if (!m_connection)
        return;
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    Sync();
}

// A round trip: the server has carried out every request sent before.
void XInput::Sync()
{
    // Waiting for the reply also flushes xcb's output buffer. Callers must have checked
    // m_connection; the reply is malloc'd, so free releases it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

#else

XInput::XInput() = default;
XInput::~XInput() = default;
uint32_t XInput::FocusWindow() { return 0; }
bool XInput::PressKey(uint32_t) { return false; }
void XInput::MovePointer(int, int) {}
void XInput::Sync() {}

#endif

}  // namespace tarnwell::test
