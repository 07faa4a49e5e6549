#pragma once
// The OPC configurator's pictures, drawn at run time: the image list of its three trees
// (imlNWImages) and the one of its toolbar and menus (imlToolbarIcons).
#include <QHash>
#include <QIcon>
#include <QString>

namespace OpcIcons {
using ImageList = QHash<QString, QIcon>;
// "network", "rossa", "verde", "gialla", "opc", "errore_gialla", "errore_verde", "globo", "group",
// "network1", "server1", "server", "locale", "domain", "nodo", "item", "folder" (and "printer",
// "share" for the other resources of the network).
const ImageList& imlNWImages();
// "Back", "Forward", "Cut", "Copy", "Paste", "Elimina", "Proprietà", "View Large Icons",
// "View Small Icons", "View List", "View Details", "Connessione", "Salva", "Apri", "Nuovo", "Esci",
// "Stop", "Start", "Connetti", "Help".
const ImageList& imlToolbarIcons();
}  // namespace OpcIcons
