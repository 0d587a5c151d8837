/*
 * Builds variants of the demo machine's JSON description and turns what the main window shows into
 * values a test can compare or print. Disk removal works in three places: DemoMachineWithout drops
 * chosen disks from the disks list and drops their volumes, then passes the removed disks' paths
 * to RemoveDiskNodes, which prunes the device tree by interface path. MachineWithoutDisks builds
 * on that removal. The label helpers measure where text is drawn and report any corner that falls
 * outside a progress ring's inner circle.
 */
#include "tests/app/MainWindowFixture.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "discovery/DiskEnumerator.h"
#include "platform/machine/Machine.h"

namespace app_tests {
namespace {

// Removes, below `node`, every child whose disk interface path is one of `paths`.
void RemoveDiskNodes(json& node, const std::vector<std::string>& paths) {
  // A node without children ends the recursion. The array is rebuilt rather than erased in place,
  // so the loop never changes the container it walks.
  if (!node.contains("children")) return;
  json kept = json::array();
  for (auto& child : node["children"]) {
    // The child's id is mapped to an interface path so it can be compared with the disks' path
    // fields; machine::SameName decides the match, not plain string equality.
    const std::string path = DiskEnumerator::DiskInterfacePath(child.value("id", ""));
    if (std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return machine::SameName(p, path); }))
      continue;
    // A kept child is pruned before it is copied, so a matching node at any depth goes, together
    // with its whole subtree.
    RemoveDiskNodes(child, paths);
    kept.push_back(child);
  }
  node["children"] = kept;
}

bool Listed(const std::vector<int>& numbers, int n) {
  return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
}

}  // namespace

json DemoMachineWithout(const std::vector<int>& numbers) {
  json m = DemoMachine();
  std::vector<std::string> paths;
  json disks = json::array();
  for (const auto& d : m["disks"]) {
    // Each listed disk is dropped and its path is remembered for the device-tree pass. For
    // example, numbers {1} keeps disks 0, 2 and 3.
    if (Listed(numbers, d["number"].get<int>()))
      paths.push_back(d["path"].get<std::string>());
    else
      disks.push_back(d);
  }
  m["disks"] = disks;
  json volumes = json::array();
  for (const auto& v : m["volumes"])
    if (!v.contains("disk") || !Listed(numbers, v["disk"].get<int>())) volumes.push_back(v);
  m["volumes"] = volumes;
  RemoveDiskNodes(m["devices"]["root"], paths);
  return m;
}

json DemoMachineWithoutSupportedDrives() {
  json m = DemoMachine();
  for (auto& d : m["disks"]) {
    const std::string model = d["drive"].value("model", "");
    // rfind(prefix, 0) == 0 is a starts-with test. The new model keeps the last three characters
    // of the old one.
    if (model.rfind("VANTREL QX", 0) == 0 || model.rfind("Zelvo", 0) == 0)
      d["drive"]["model"] = "ORLIN SSD" + model.substr(model.size() - 3);
  }
  return m;
}

json MachineWithoutDisks(int languageId) {
  json m = DemoMachineWithout({0, 1, 2, 3});
  m["windows"]["languageId"] = languageId;
  return m;
}

std::vector<std::string> SelectorItems(TfrmMainForm& form) {
  std::vector<std::string> items;
  for (int i = 0; i < form.cboDrives->Items().Count(); ++i) items.push_back(form.cboDrives->Items()[i].str());
  return items;
}

std::vector<std::string> Instructions(const vcl::ScopedDialogService& dialogs) {
  std::vector<std::string> texts;
  for (const auto& r : dialogs.Requests()) texts.push_back(r.instruction);
  return texts;
}

QRect DrawnText(const TLabel& label) {
  // The text is measured with the label's own alignment and wrap setting inside its contents
  // rectangle, then moved into the parent's coordinates by the label's position.
  const int flags = static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
  return QFontMetrics(label.font()).boundingRect(label.contentsRect(), flags, label.text()).translated(label.pos());
}

std::string OutsideRing(const TLabel& label, const TAdvCircularProgress& ring) {
  const QRect text = DrawnText(label);
  const QRectF circle = ring.InnerCircle().translated(ring.pos());
  // Half a pixel of slack keeps a corner lying exactly on the circle from counting as outside.
  const qreal radius = circle.width() / 2.0 + 0.5;
  std::string outside;
  // QRect's right and bottom edges lie one pixel inside the rectangle, so those corners get +1 to
  // test the text's outer edge.
  for (const QPointF corner : {QPointF(text.topLeft()), QPointF(text.topRight()) + QPointF(1, 0),
                               QPointF(text.bottomLeft()) + QPointF(0, 1), QPointF(text.bottomRight()) + QPointF(1, 1)})
    if (std::hypot(corner.x() - circle.center().x(), corner.y() - circle.center().y()) > radius)
      outside += " (" + std::to_string(corner.x()) + "," + std::to_string(corner.y()) + ")";
  // Empty exactly when all four corners lie inside the circle, so a test can compare the result
  // with an empty string.
  if (outside.empty()) return "";
  return label.Name().str() + " \"" + label.Caption().str() + "\" outside " + ring.Name().str() + "'s circle at" + outside;
}

}  // namespace app_tests

