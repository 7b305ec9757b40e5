// Every Qt GUI header includes this one first. Core layers compile with this folder ahead of
// Qt's own, so a GUI header in a core file stops the build here.
#error "A core layer (record sets, connections, settings, rules) includes a Qt GUI header: GUI code belongs in shell/ui, frame/, dialogs/ or screen/."
