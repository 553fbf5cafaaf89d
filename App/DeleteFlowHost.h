#pragma once

#include <functional>
#include <memory>

class QObject;

namespace corvanta {

class AlertGate;
class DeleteRequestFlow;
class InteractionManager;
class TilehallContentView;
class TilehallWindow;
class UninstallManager;

// The program's delete flow over the shared uninstaller: the sheet as its own window above the
// overlay, alerts through the program's alert gate and runModalAboveTilehall.
std::unique_ptr<DeleteRequestFlow> makeDeleteRequestFlow(TilehallContentView& root, InteractionManager& engine,
                                                         UninstallManager& uninstaller, AlertGate& alerts,
                                                         std::function<TilehallWindow*()> overlay);

} // namespace corvanta
