// SPDX-License-Identifier: MIT
// ping_stall SECONDS WINDOW [INTERVAL_MS]
// How long a program's GUI thread stalls, seen from outside as a window
// manager sees it: every INTERVAL_MS (100) for SECONDS, sends a _NET_WM_PING
// client message to the top-level WINDOW (an X window id, decimal or 0x…),
// which the toolkit answers from its GUI thread by sending the message back
// to the root window; each answer's delay is how long the program could not
// have reacted to a click then. Prints, one "key value" a line:
//   pings N            sent
//   answered N         answers received
//   longest_ms X       the longest delay of an answer, or of one still
//                      unanswered at the end (then counted until the end)
//   longest_at_ms T    when the ping with that delay was sent, from the start
//   median_ms X        of the answered ones
//   over_100ms N       delays over 100 ms (the unanswered ones included)
//   unanswered N       pings without an answer at the end
// SIGTERM ends the run early, printed as at its end (for a run whose length
// is not known when it starts). Exits 1 when the window does not take pings
// or goes away during the run, 0 otherwise.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stop_asked = 0;

void ask_to_stop(int)
{
    stop_asked = 1;
}

// Marks our own pings: a window manager may ping the same window.
constexpr uint32_t PING_MARK = 0x53474d50;

xcb_atom_t atom(xcb_connection_t *x, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// Whether WM_PROTOCOLS of the window lists _NET_WM_PING.
bool takes_pings(xcb_connection_t *x, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply == nullptr)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    const bool found = std::find(atoms, atoms + count, ping) != atoms + count;
    std::free(reply);
    return found;
}

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ping_stall SECONDS WINDOW [INTERVAL_MS]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    const int interval_ms = argc > 3 ? std::atoi(argv[3]) : 100;
    if (seconds <= 0 || window == 0 || interval_ms <= 0) {
        std::fprintf(stderr, "ping_stall: bad arguments\n");
        return 2;
    }
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "ping_stall: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_atom_t protocols = atom(x, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(x, "_NET_WM_PING");
    if (!takes_pings(x, window, protocols, ping)) {
        std::fprintf(stderr, "ping_stall: window 0x%x does not take _NET_WM_PING\n", window);
        xcb_disconnect(x);
        return 1;
    }
    // The answers are sent to the root window for the clients that select
    // its structure or its children's (Qt 6 names the first); the
    // destruction notice of an unmanaged window tells us that it has gone.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);

    struct sigaction on_term {};
    on_term.sa_handler = ask_to_stop; // no SA_RESTART: the wait below ends at once
    sigaction(SIGTERM, &on_term, nullptr);

    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
    std::vector<Clock::time_point> sent;
    std::vector<bool> answered_flags;
    std::vector<double> delays;
    double longest = 0;
    double longest_at = 0;
    int over_100 = 0;
    bool gone = false;
    Clock::time_point next = start;
    while (!gone && stop_asked == 0) {
        Clock::time_point now = Clock::now();
        if (now >= end)
            break;
        if (now >= next) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = XCB_CURRENT_TIME;
            message.data.data32[2] = window;
            message.data.data32[3] = PING_MARK;
            message.data.data32[4] = static_cast<uint32_t>(sent.size());
            xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&message));
            xcb_flush(x);
            sent.push_back(now);
            answered_flags.push_back(false);
            next += std::chrono::milliseconds(interval_ms);
        }
        const int wait_ms = static_cast<int>(
            std::max(0.0, std::min(ms_between(Clock::now(), next), ms_between(Clock::now(), end))) +
            1);
        pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&fd, 1, wait_ms);
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            const Clock::time_point arrived = Clock::now();
            const uint8_t type = event->response_type & 0x7f;
            if (type == 0) {
                // An error: the window no longer exists for our pings.
                gone = true;
            } else if (type == XCB_DESTROY_NOTIFY) {
                gone =
                    gone || reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == window;
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event);
                const uint32_t index = reply->data.data32[4];
                if (reply->window == root && reply->type == protocols &&
                    reply->data.data32[0] == ping && reply->data.data32[3] == PING_MARK &&
                    index < sent.size() && !answered_flags[index]) {
                    answered_flags[index] = true;
                    const double delay = ms_between(sent[index], arrived);
                    delays.push_back(delay);
                    if (delay > 100)
                        ++over_100;
                    if (delay > longest) {
                        longest = delay;
                        longest_at = ms_between(start, sent[index]);
                    }
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(x)) {
            gone = true;
        }
    }
    // Pings still waiting count with the time they have waited so far.
    const Clock::time_point stopped = Clock::now();
    int unanswered = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (answered_flags[i])
            continue;
        ++unanswered;
        const double waited = ms_between(sent[i], stopped);
        if (waited > 100)
            ++over_100;
        if (waited > longest) {
            longest = waited;
            longest_at = ms_between(start, sent[i]);
        }
    }
    double median = -1;
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        median = delays[(delays.size() - 1) / 2];
    }
    xcb_disconnect(x);
    std::printf("pings %zu\nanswered %zu\nlongest_ms %.1f\nlongest_at_ms %.0f\nmedian_ms %.1f\n"
                "over_100ms %d\nunanswered %d\n",
                sent.size(), delays.size(), longest, longest_at, median, over_100, unanswered);
    if (gone) {
        std::fprintf(stderr, "ping_stall: the window went away after %.0f ms\n",
                     ms_between(start, stopped));
        return 1;
    }
    return 0;
}
