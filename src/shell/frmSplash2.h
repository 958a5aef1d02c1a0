#pragma once

// The splash window on the screen while the program starts: artwork, the release line and a
// loading bar that the main window advances once per page it loads (IncreaseLoaded, 7 % a step,
// at most 100 %). Its first showing loads the plug-in list and starts Timer3 (100 ms), whose every
// tick ends the start-up's wait for the splash (StartUp::splashDone). While it is loaded,
// SplashLoaded is true and window freezes are skipped (modAPI::LockWindowUpdate2), so the bar
// keeps painting while the pages are built.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

// True while the splash window is loaded.
extern bool SplashLoaded;

class frmSplash2 : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash2(QWidget* parent = nullptr);
    ~frmSplash2() override;

    // The one splash of the program, created (loaded, hidden) on first use.
    static frmSplash2* instance();
    // The splash when one is loaded, else nullptr (never creates one).
    static frmSplash2* current();
    // Unloads the splash when one is loaded.
    static void unload();

    // What the first showing runs to load the plug-in list (the plug-in subsystem sets it).
    static void setLoadPlugins(std::function<void()> loadPlugins);

    void IncreaseLoaded();
    void Form_Activate();
    void Timer3_Timer();

    float loadedPercent() const { return m_loaded; }
    // Width of the bar's fill and of the whole bar, in pixels.
    int fillWidth() const;
    int barWidth() const;
    bool activated() const { return m_activated; }
    QLabel* lblRelease() const { return m_lblRelease; }
    QWidget* picLoading() const { return m_picLoading; }
    QTimer* Timer3() { return &m_timer3; }

    // The release line: title, " ", major.minor.revision, suffix, "  Pellwick ", "2.9.2".
    static QString releaseLine(
        const QString& title, int major, int minor, int revision, const QString& suffix);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();

    QWidget* m_picture1 = nullptr;
    QLabel* m_lblRelease = nullptr;
    QWidget* m_picLoading = nullptr;
    QLabel* m_imgLoading = nullptr;
    QTimer m_timer3;
    bool m_activated = false;
    float m_loaded = 0.0f;
};
