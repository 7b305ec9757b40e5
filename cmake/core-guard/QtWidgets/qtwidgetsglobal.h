// Every Qt Widgets header includes this one first. Core layers compile with this folder ahead of
// Qt's own, so a widget header in a core file stops the build here.
#error "A core layer (record sets, connections, settings, rules) includes a Qt Widgets header: widgets belong in shell/ui, frame/, dialogs/ or screen/."
