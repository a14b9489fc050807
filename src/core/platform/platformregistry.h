#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace camloom {

class ScreenInfo;
class UrlLauncher;
class WindowManager;

// The platform facilities the host provides to the App library. The host registers them before the App
// entry runs; a registration that fails is reported in one line on standard output and the rest still
// register, so the app starts with less window control rather than not at all.
class PlatformRegistry
{
public:
    PlatformRegistry();
    ~PlatformRegistry();

    // Runs one registration; catches what it throws and reports it. Returns whether it succeeded.
    bool registerFacility(const QString &name, const std::function<void(PlatformRegistry &)> &registration);

    void setScreenInfo(std::unique_ptr<ScreenInfo> screenInfo);
    void setUrlLauncher(std::unique_ptr<UrlLauncher> urlLauncher);
    void setWindowManager(std::unique_ptr<WindowManager> windowManager);

    ScreenInfo *screenInfo() const { return m_screenInfo.get(); }
    UrlLauncher *urlLauncher() const { return m_urlLauncher.get(); }
    WindowManager *windowManager() const { return m_windowManager.get(); }
    // Names of the facilities registered so far, in order.
    const QStringList &registered() const { return m_registered; }

private:
    std::unique_ptr<ScreenInfo> m_screenInfo;
    std::unique_ptr<UrlLauncher> m_urlLauncher;
    std::unique_ptr<WindowManager> m_windowManager;
    QStringList m_registered;
};

} // namespace camloom
