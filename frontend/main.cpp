// tessaly: the front-end's program. One window on the desktop's Qt platform; every file it reads
// and writes, and the programs it starts, are beside its program file.

#include "frontend/banner_picture.h"
#include "frontend/curl_http_client.h"
#include "frontend/form_view.h"
#include "frontend/front_end.h"
#include "frontend/account_request.h"
#include "frontend/application_icon.h"
#include "frontend/gui_message_loop.h"
#include "frontend/gui_timer.h"
#include "frontend/gui_tray_icon.h"
#include "frontend/linux_desktop_services.h"
#include "frontend/main_form.h"
#include "frontend/program_directory.h"
#include "frontend/system_clock.h"
#include "frontend/system_process_control.h"
#include "gui/application.h"
#include "gui/qt/design_faces.h"
#include "gui/qt/image_file.h"
#include "gui/qt/qt_text_engine.h"
#include "gui/qt/qt_tray_icon.h"
#include "gui/qt/qt_window_system.h"
#include "gui/qt/style_theme_provider.h"
#include "gui/text_engine.h"
#include "gui/theme_provider.h"

#include <cstdio>

int main(int argc, char** argv) {
  using namespace tessaly;
  gui::QtWindowSystem system(argc, argv);
  system.SetApplicationName(kAppName);
  // The window's places were measured in these faces; without them the texts draw in DejaVu Sans,
  // which is wider, and some no longer fit.
  if (gui::LoadDesignFaces().size() < 2)
    std::fprintf(stderr, "tessaly: the fonts of Debian's package fonts-wine are missing from %s; texts are drawn "
                         "in DejaVu Sans and some will not fit\n", gui::kDesignFaceDirectory);
  gui::QtTextEngine text;
  gui::SetTextEngine(&text);
  // The window's controls draw in the desktop's style, as themed controls do.
  gui::StyleThemeProvider theme;
  gui::SetThemeProvider(&theme);

  int status = 0;
  {
    gui::Application app(system);
    app.Initialize();
    app.SetTitle(kAppTitle);
    gui::Icon icon;
    for (std::span<const std::uint8_t> png : ApplicationIconPngs()) icon.AddImage(gui::LoadImageData(png));
    app.SetIcon(icon);

    // The tray icon and the desktop services live for the whole run: the services hold the
    // single-instance lock.
    gui::QtTrayIcon qtTray(kAppTitle);
    GuiTrayIcon tray(qtTray, icon);
    LinuxDesktopServices desktop;

    auto* form = app.CreateForm<TfrmEnumNetInterfaces>();
    form->SetBannerPicture(gui::LoadImageData(BannerPng()));
    FormView view(*form);
    GuiMessageLoop loop(app);
    GuiTimer timer;
    GuiTimer quorvelWatch;
    CurlHttpClient http(loop);
    // Stops wait with the loop running: the window repaints and answers meanwhile.
    SystemProcessControl processes(&loop);
    SystemClock clock;
    const FrontEndServices services{view,      loop,   timer, http,
                                    processes, clock,  tray,  tray,
                                    desktop.AutostartEntry(), desktop.Lock(), desktop.Adapters(),
                                    desktop.Persistence(),    desktop.Dialups(), desktop.Proxy(),
                                    quorvelWatch};
    FrontEnd frontEnd(services, ProgramDirectory(), ProviderHost());
    view.SetEventSink([&frontEnd](FrontEnd::Event event) { frontEnd.Handle(event); });

    const bool showForm = frontEnd.CoolTrayIcon1Startup();
    if (frontEnd.FormCreate()) {
      if (showForm) {
        form->Show();
      } else if (!tray.IsAvailable()) {
        // Without a notification area the window could not be brought back from it: it starts
        // minimised instead.
        form->Show();
        form->Minimize();
      }
      app.Run();
    }
    view.SetEventSink(nullptr);
  }
  gui::SetThemeProvider(nullptr);
  gui::SetTextEngine(nullptr);
  return status;
}
