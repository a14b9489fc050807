#pragma once

// Sizing another program's window on an X display, for benchmarks that run the real app under Xvfb.
#include <QSize>
#include <QtGlobal>

#ifdef __linux__
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace camloom::bench {

// Resizes the shown top-level window of process pid on the X display (there is no window manager under
// Xvfb, so the size is taken as asked). Returns the size the window has afterwards, as the X server reports
// it; an invalid size while the process shows no window.
inline QSize resizeWindowOf(qint64 pid, QSize size)
{
#ifndef __linux__
    Q_UNUSED(pid);
    Q_UNUSED(size);
    return {};
#else
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char pidName[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof pidName - 1, pidName), nullptr);
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    QSize result;
    if (atom && atom->atom != XCB_ATOM_NONE && tree) {
        const xcb_window_t *windows = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !result.isValid(); ++i) {
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, windows[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, windows[i]), nullptr);
            const bool ours =
                property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<const uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid);
            if (ours && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
                xcb_configure_window(connection, windows[i],
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
                xcb_get_geometry_reply_t *geometry =
                    xcb_get_geometry_reply(connection, xcb_get_geometry(connection, windows[i]), nullptr);
                if (geometry)
                    result = QSize(geometry->width, geometry->height);
                free(geometry);
            }
            free(property);
            free(attributes);
        }
    }
    free(tree);
    free(atom);
    xcb_disconnect(connection);
    return result;
#endif
}

} // namespace camloom::bench
