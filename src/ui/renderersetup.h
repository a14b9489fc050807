#pragma once

#include "settings/rendererchoice.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace camloom {

struct AppOptions;

// Tells Qt Quick which renderer to use. Qt takes the renderer once per process, when the first window is
// made, so the choice is made once, before that, and kept; the About tab shows it.
class RendererSetup : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString reason READ reason CONSTANT)

public:
    using QObject::QObject;

    // Decides from the command line, QT_QUICK_BACKEND, the stored setting (empty when the settings are
    // not open yet) and, for the automatic choice, the OpenGL driver; then tells Qt Quick. Must run before
    // the first Qt Quick window. Later calls change nothing and return the first choice.
    static const RendererChoice &choose(const AppOptions &options, const QString &setting);
    // The choice made, if any.
    static std::optional<RendererChoice> chosen();
    // The OpenGL driver's renderer string from a throwaway context, or nothing when the platform offers
    // no OpenGL or no context can be made.
    static std::optional<QString> openGLRenderer();
    // The same, asked in a child process: the app itself run again with --opengl-probe. Loading a CPU
    // rasteriser (Mesa's llvmpipe brings LLVM) costs some 50 MB that the app would keep for its whole run
    // after choosing not to use it, and a broken driver that crashes or hangs takes only the child with
    // it. Nothing when the child fails or takes more than ten seconds.
    static std::optional<QString> openGLRendererInChild();
    // The child's side: prints the answer on standard output; the exit code to end with.
    static int answerOpenGLProbe();

    // For the About tab: why the renderer was chosen (empty when nothing was chosen: Qt's own default), and
    // the name of a graphics API (GraphicsInfo.api, QSGRendererInterface::GraphicsApi) as people know it.
    QString reason() const;
    Q_INVOKABLE static QString apiName(int api);
};

} // namespace camloom
