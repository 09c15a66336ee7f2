// Every screen is one root object at the end of the scene's roots, so it is drawn over the scene
// and takes taps first: a full-screen veil, then a card with a gold frame, a title band, the
// content and a bottom band with the buttons. Lists scroll by dragging between the two bands,
// which are opaque and drawn after the list, so rows scrolled past them stay hidden.
#include "engine/ui/services_screens_ui.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_system.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "protocol/text_utf.h"

namespace twang {

namespace {

constexpr Color kInk{34, 28, 40, 255};
constexpr Color kCream{255, 248, 232, 255};
constexpr Color kGold{255, 206, 84, 255};
constexpr Color kFrameGold{242, 194, 60, 255};
constexpr Color kNavy{36, 44, 78, 255};
constexpr Color kDeepNavy{27, 33, 60, 255};
constexpr Color kRow{48, 58, 98, 255};
constexpr Color kOwnRow{92, 74, 40, 255};
constexpr Color kDoneRow{58, 70, 60, 255};
constexpr Color kMuted{196, 204, 226, 255};
constexpr Color kDim{150, 158, 184, 255};
constexpr Color kRefusal{255, 138, 118, 255};
constexpr Color kVeil{10, 12, 24, 178};
constexpr Color kRule{242, 194, 60, 120};
constexpr Color kTrack{20, 24, 44, 255};
constexpr Color kBarFill{112, 196, 96, 255};
constexpr Color kMedal[3] = {{255, 206, 84, 255}, {214, 222, 236, 255}, {226, 150, 92, 255}};
// Tints of the plain button picture.
constexpr Color kSlateButton{156, 176, 214, 255};
constexpr Color kGreenButton{132, 210, 112, 255};
constexpr Color kRedButton{236, 128, 112, 255};

constexpr float kTitleBand = 96;
constexpr float kBottomBand = 96;
constexpr float kFrameEdge = 4;
// A drag longer than this (reference pixels) scrolls instead of tapping.
constexpr float kDragSlop = 12;

std::string Ellipsis(const std::string& text, int maxChars) {
  return CleanScreenText(text, maxChars + 1).size() > CleanScreenText(text, maxChars).size()
             ? CleanScreenText(text, maxChars - 1) + "\u2026"
             : CleanScreenText(text, maxChars);
}

// Digits grouped by three with the device's separator ("," in English, a no-break space in
// Russian).
std::string Grouped(uint64_t n, const std::string& separator) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// ---- interface pieces ----

SceneObject& Box(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                 Vec2 size) {
  SceneObject& o = scene.Create(name, &parent);
  o.Add<RectTransform>(anchor, pos, size);
  return o;
}

SceneObject& Stretch(Scene& scene, SceneObject* parent, const std::string& name) {
  SceneObject& o = scene.Create(name, parent);
  auto& r = o.Add<RectTransform>();
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  r.size = {0, 0};
  return o;
}

SceneObject& Flat(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                  Vec2 size, Color color, bool blocks = true) {
  SceneObject& o = Box(scene, parent, name, anchor, pos, size);
  o.Add<UiImage>(Sprite{}, color).raycastTarget = blocks;
  return o;
}

UiText& Text(Scene& scene, SceneObject& parent, const std::string& name, const std::string& text,
             Vec2 anchor, Vec2 pos, Vec2 size, float fontSize, Color color,
             TextAlign align = TextAlign::Center) {
  SceneObject& o = Box(scene, parent, name, anchor, pos, size);
  auto& t = o.Add<UiText>(text, fontSize, color);
  t.align = align;
  return t;
}

UiText& Title(Scene& scene, SceneObject& parent, const std::string& text, Vec2 anchor, Vec2 pos,
              float width) {
  UiText& t = Text(scene, parent, "Title", text, anchor, pos, {width, 56}, 36, kFrameGold);
  t.bold = true;
  t.outline = kInk;
  t.wrap = false;
  return t;
}

UiImage& Icon(Scene& scene, SceneObject& parent, const std::string& name, const std::string& sprite,
              Vec2 anchor, Vec2 pos, float side) {
  SceneObject& o = Box(scene, parent, name, anchor, pos, {side, side});
  auto& img = o.Add<UiImage>(scene.Rt().Assets().GetSprite(sprite));
  img.preserveAspect = true;
  img.raycastTarget = false;
  return img;
}

// A button with its caption on the child "Text". The orange picture by default; a tint other
// than white takes the plain picture coloured with it.
SceneObject& Button(Scene& scene, SceneObject& parent, const std::string& name,
                    const std::string& caption, Vec2 anchor, Vec2 pos, Vec2 size,
                    std::function<void()> onClick, float fontSize = 28,
                    Color tint = {255, 255, 255, 255}) {
  SceneObject& o = Box(scene, parent, name, anchor, pos, size);
  const bool plain = !(tint == Color{255, 255, 255, 255});
  auto& img = o.Add<UiImage>(scene.Rt().Assets().GetSprite(plain ? "ui/button_plain" : "ui/button"),
                             tint);
  img.sliced = true;
  img.border = 22;
  o.Add<UiButton>().onClick = std::move(onClick);
  SceneObject& text = Stretch(scene, &o, "Text");
  auto& r = *text.Get<RectTransform>();
  r.size = {-16, -8};
  r.position = {0, 3};  // the face sits above the button's lip
  auto& t = text.Add<UiText>(caption, fontSize, kInk);
  t.bold = true;
  t.wrap = false;
  return o;
}

UiText* Caption(SceneObject* button) {
  SceneObject* t = button ? button->FindChild("Text") : nullptr;
  return t ? t->Get<UiText>() : nullptr;
}

// The veil and the framed card (a dark line, the gold frame, the navy face); returns the face.
SceneObject& Card(Scene& scene, SceneObject& root, Vec2 size) {
  Stretch(scene, &root, "Veil").Add<UiImage>(Sprite{}, kVeil);
  const Vec2 framed{size.x + 2 * kFrameEdge, size.y + 2 * kFrameEdge};
  Flat(scene, root, "Outline", {0.5f, 0.5f}, {0, 0}, {framed.x + 6, framed.y + 6}, kInk);
  SceneObject& frame = Flat(scene, root, "Frame", {0.5f, 0.5f}, {0, 0}, framed, kFrameGold);
  return Flat(scene, frame, "Face", {0.5f, 0.5f}, {0, 0}, size, kNavy);
}

// The title band at the card's top: an icon and the title, `extra` pixels more below them for
// column heads, and a gold rule at its foot.
SceneObject& TitleBand(Scene& scene, SceneObject& face, float width, const std::string& icon,
                       const std::string& title, float extra = 0) {
  const float height = kTitleBand + extra;
  SceneObject& band = Box(scene, face, "TitleBand", {0.5f, 1}, {0, -height / 2}, {width, height});
  band.Add<UiImage>(Sprite{}, kNavy);
  Title(scene, band, title, {0.5f, 1}, {20, -kTitleBand / 2 + 2}, width - 200);
  Icon(scene, band, "Icon", icon, {0.5f, 1}, {-width / 2 + 64, -kTitleBand / 2 + 2}, 60);
  Flat(scene, band, "Rule", {0.5f, 0}, {0, 2}, {width - 48, 3}, kRule);
  return band;
}

SceneObject& BottomBand(Scene& scene, SceneObject& face, float width) {
  SceneObject& band = Box(scene, face, "BottomBand", {0.5f, 0}, {0, kBottomBand / 2}, {width, kBottomBand});
  band.Add<UiImage>(Sprite{}, kNavy);
  Flat(scene, band, "Rule", {0.5f, 1}, {0, -2}, {width - 48, 3}, kRule);
  return band;
}

}  // namespace

// ---- text cleaning ----

std::string CleanScreenText(const std::string& text, int maxChars) {
  if (maxChars <= 0) return {};
  // Strict decoding marks every malformed sequence with U+FFFD; those go, as do controls.
  // Beyond 64 KiB nothing more could be kept: a field never gets that far between two frames.
  const std::u16string wide = protocol::Utf8ToUtf16(std::string_view(text).substr(0, 65536));
  std::u16string kept;
  int count = 0;
  for (size_t i = 0; i < wide.size() && count < maxChars; ++i) {
    const char16_t c = wide[i];
    if (c == u'\uFFFD' || c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    kept += c;
    if (high && i + 1 < wide.size()) kept += wide[++i];
    ++count;
  }
  return protocol::Utf16ToUtf8(kept);
}

// ---- the open layer ----

struct UiServicesScreens::Layer {
  UiServicesScreens* owner = nullptr;  // null once the owner is gone
  Kind kind = Kind::None;
  bool notice = false;
  bool closed = false;
  Scene* scene = nullptr;
  SceneObject* root = nullptr;  // null once the scene took it

  std::function<void(const std::string&, const std::string&, bool)> submit;
  std::function<void(const std::string&)> pick, accept, decline;
  std::function<void()> cancel, open;

  // Sign-in.
  UiTextInput* name = nullptr;
  UiTextInput* password = nullptr;
  SceneObject* submitButton = nullptr;
  SceneObject* cancelButton = nullptr;
  bool busy = false;
  bool newAccount = false;  // the screen makes a new account instead of signing in
  std::string frozenName, frozenPassword;
  std::string signInCaption, waitingText, shortNameText;
  // The texts that follow the mode: {signing in, making an account}.
  std::string titles[2], hints[2], submitCaptions[2], switchCaptions[2], busyCaptions[2];
  float busyClock = 0;

  // A scrolled list.
  SceneObject* window = nullptr;
  RectTransform* content = nullptr;
  SceneObject* thumb = nullptr;
  float windowHeight = 0, contentHeight = 0, offset = 0;
  struct Row {
    SceneObject* obj;
    float top, height;
  };
  std::vector<Row> rows;
  bool dragging = false, dragged = false;
  float dragStartY = 0, dragStartOffset = 0;

  // The notice.
  bool opens = false;  // a tap on it opens something
  float shownFor = 0;
  RectTransform* banner = nullptr;

  // Drops every callback and takes the objects off the screen. Safe inside a callback of this
  // layer once the callback has been moved out.
  void Close() {
    if (closed) return;
    closed = true;
    submit = nullptr;
    pick = accept = decline = nullptr;
    cancel = open = nullptr;
    // The password goes as soon as the screen does; the fields live as long as the root.
    frozenPassword.clear();
    if (root && password) password->text.clear();
    if (root && scene && scene->Contains(root)) {
      root->SetActive(false);
      scene->Destroy(*root);
    }
  }

  // Sign-in: the title, hint, buttons and waiting caption of the mode.
  void ApplyMode(bool makeAccount) {
    newAccount = makeAccount;
    const int m = makeAccount ? 1 : 0;
    signInCaption = busyCaptions[m];
    if (!root) return;
    auto setText = [this](const char* objName, const std::string& text) {
      SceneObject* o = root->FindChild(objName);
      if (UiText* t = o ? o->Get<UiText>() : nullptr) t->text = text;
    };
    setText("Title", titles[m]);
    setText("TextHint", hints[m]);
    setText("ButtonMode", switchCaptions[m]);
    if (UiText* c = Caption(submitButton)) c->text = submitCaptions[m];
  }

  // The line under the fields: a refusal, or what the screen waits for.
  void SetReason(const std::string& text, Color color = kRefusal) {
    if (SceneObject* why = root ? root->FindChild("TextReason") : nullptr) {
      if (auto* t = why->Get<UiText>()) {
        t->text = text;
        t->color = color;
      }
    }
  }

  void Scroll(float to) {
    const float most = std::max(0.0f, contentHeight - windowHeight);
    offset = std::clamp(to, 0.0f, most);
    if (content) content->position.y = offset;
    for (const Row& r : rows)
      r.obj->SetActive(r.top + r.height > offset && r.top < offset + windowHeight);
    if (thumb) {
      auto* t = thumb->Get<RectTransform>();
      const float h = std::max(40.0f, windowHeight * windowHeight / std::max(contentHeight, 1.0f));
      t->size.y = h;
      t->position.y = most > 0 ? -(windowHeight - h) * (offset / most) : 0;
    }
  }
};

namespace {

using Layer = UiServicesScreens::Layer;

// Lives on a layer's root: keeps the layer's per-frame work, and tells the owner when the scene
// takes the root away (a scene load) so the layer counts as closed.
class LayerHost : public Script {
 public:
  std::shared_ptr<Layer> layer;

  ~LayerHost() override {
    if (!layer) return;
    // The scene takes the objects below the root first: nothing of them is left to touch.
    layer->root = nullptr;
    layer->name = layer->password = nullptr;
    layer->submitButton = layer->cancelButton = nullptr;
    layer->window = layer->thumb = nullptr;
    layer->content = nullptr;
    layer->banner = nullptr;
    layer->rows.clear();
    layer->Close();
  }

  void Update() override {
    if (!layer || layer->closed) return;
    if (layer->kind == UiServicesScreens::Kind::SignIn) SignInFrame();
    if (layer->window) ScrollFrame();
    if (layer->notice) NoticeFrame();
  }

 private:
  static float RealDelta(Runtime& rt) {
    const float scale = rt.Clock().TimeScale();
    return scale > 1e-4f ? rt.Clock().DeltaTime() / scale : 0.0f;
  }

  void SignInFrame() {
    Layer& l = *layer;
    if (l.busy) {
      // The submitted texts stay as they were sent.
      if (l.name) {
        l.name->text = l.frozenName;
        l.name->focused = false;
      }
      if (l.password) {
        l.password->text = l.frozenPassword;
        l.password->focused = false;
      }
      for (const char* ring : {"RingName", "RingPassword"})
        if (SceneObject* r = l.root ? l.root->FindChild(ring) : nullptr) r->SetActive(false);
      l.busyClock += RealDelta(Rt());
      if (UiText* c = Caption(l.submitButton)) {
        const int dots = static_cast<int>(l.busyClock * 3) % 4;
        c->text = l.signInCaption + std::string(static_cast<size_t>(dots), '.');
      }
      return;
    }
    // Tab goes from one field to the other.
    if (l.name && l.password && Rt().Pointer().KeyPressed(Key::Tab)) {
      const bool toPassword = !l.password->focused;
      l.name->focused = !toPassword;
      l.password->focused = toPassword;
    }
    for (UiTextInput* f : {l.name, l.password}) {
      if (!f) continue;
      SceneObject* ring = f->Object().Parent()->FindChild("Ring" + f->Object().Name().substr(5));
      if (ring && ring->ActiveSelf() != f->focused) ring->SetActive(f->focused);
    }
    // Whatever was typed, the fields hold valid, bounded text.
    for (auto [field, most] : {std::pair{l.name, kNameMax}, std::pair{l.password, kPasswordMax}}) {
      if (!field) continue;
      std::string clean = CleanScreenText(field->text, most);
      if (clean != field->text) field->text = std::move(clean);
    }
  }

  void ScrollFrame() {
    Layer& l = *layer;
    Input& in = Rt().Pointer();
    const float scale = UiScale(in.ScreenSize());
    auto* rt = l.window->Get<RectTransform>();
    if (in.PointerPressed()) {
      l.dragged = false;
      l.dragging = rt && rt->ScreenRect().Contains(in.PointerPosition());
      l.dragStartY = in.PointerPosition().y;
      l.dragStartOffset = l.offset;
    } else if (l.dragging && in.PointerHeld()) {
      const float rise = (in.PointerPosition().y - l.dragStartY) / std::max(scale, 1e-3f);
      if (std::fabs(rise) > kDragSlop) l.dragged = true;
      if (l.dragged) l.Scroll(l.dragStartOffset + rise);
    } else if (!in.PointerHeld()) {
      l.dragging = false;
    }
  }

  void NoticeFrame() {
    Layer& l = *layer;
    l.shownFor += RealDelta(Rt());
    if (l.shownFor >= UiServicesScreens::kNoticeSeconds) {
      l.Close();
      return;
    }
    // Slides down from above the screen, and back up at the end.
    constexpr float kSlide = 0.25f, kRest = -190, kAbove = 60;
    const float in = std::min(1.0f, l.shownFor / kSlide);
    const float out = std::min(1.0f, (UiServicesScreens::kNoticeSeconds - l.shownFor) / kSlide);
    const float k = std::min(in, out);
    const float eased = 1 - (1 - k) * (1 - k);
    if (l.banner) l.banner->position.y = kAbove + (kRest - kAbove) * eased;
  }

  static constexpr int kNameMax = UiServicesScreens::kNameMaxChars;
  static constexpr int kPasswordMax = UiServicesScreens::kPasswordMaxChars;
};

// Calls a layer's callback at most once: the callback leaves the layer, the layer closes, then
// the callback runs (it may open the next screen).
template <typename F, typename... Args>
void Fire(const std::weak_ptr<Layer>& weak, F Layer::*member, Args... args) {
  auto layer = weak.lock();
  if (!layer || layer->closed) return;
  F f = std::move((*layer).*member);
  layer->Close();
  if (f) f(args...);
}

// The root of a new layer, built at the end of the scene's roots.
std::shared_ptr<Layer> NewLayer(Scene& scene, const std::string& name, UiServicesScreens::Kind kind) {
  auto layer = std::make_shared<Layer>();
  layer->kind = kind;
  layer->scene = &scene;
  SceneObject& root = Stretch(scene, nullptr, name);
  root.Add<LayerHost>().layer = layer;
  layer->root = &root;
  return layer;
}

// A scrolled list window of `size` under the card's face, between the bands; rows are added by
// AddRow and laid out from the top.
void ListWindow(Scene& scene, Layer& l, SceneObject& face, Vec2 size, float centreY) {
  SceneObject& window = Box(scene, face, "Window", {0.5f, 0.5f}, {0, centreY}, size);
  SceneObject& content = Box(scene, window, "List", {0.5f, 1}, {0, 0}, {size.x, size.y});
  auto& cr = *content.Get<RectTransform>();
  cr.pivot = {0.5f, 1};
  l.window = &window;
  l.content = &cr;
  l.windowHeight = size.y;
  l.contentHeight = 12;  // a margin above the first row
}

SceneObject& AddRow(Scene& scene, Layer& l, const std::string& name, float height, Color color) {
  constexpr float kGap = 8;
  auto& list = l.content->Object();
  const float width = l.content->size.x;
  SceneObject& row =
      Box(scene, list, name, {0.5f, 1}, {0, -l.contentHeight - height / 2}, {width - 24, height});
  row.Add<UiImage>(Sprite{}, color).raycastTarget = false;
  l.rows.push_back({&row, l.contentHeight, height});
  l.contentHeight += height + kGap;
  l.content->size.y = std::max(l.windowHeight, l.contentHeight);
  return row;
}

// The scroll bar at the window's right edge, when the list is longer than its window.
void FinishList(Scene& scene, Layer& l) {
  if (l.contentHeight > l.windowHeight + 1) {
    SceneObject& track = Flat(scene, *l.window, "ScrollTrack", {1, 0.5f}, {4, 0},
                              {6, l.windowHeight}, kTrack, false);
    SceneObject& thumb = Box(scene, track, "Thumb", {0.5f, 1}, {0, 0}, {6, 40});
    thumb.Get<RectTransform>()->pivot = {0.5f, 1};
    thumb.Add<UiImage>(Sprite{}, kFrameGold).raycastTarget = false;
    l.thumb = &thumb;
  }
  l.Scroll(0);
}

// What an empty list says, under a large faded picture of the screen's icon.
UiText& EmptyText(Scene& scene, SceneObject& face, const std::string& text, const std::string& icon) {
  Icon(scene, face, "IconEmpty", icon, {0.5f, 0.5f}, {0, 70}, 110).color = {255, 255, 255, 110};
  return Text(scene, face, "TextEmpty", text, {0.5f, 0.5f}, {0, -50}, {640, 120}, 28, kMuted);
}


// The bottom band of a list screen with its single centred close button.
// The back key does what the close button does.
void CloseBand(Scene& scene, Layer& l, SceneObject& face, float width, const std::string& caption,
               std::function<void()> onClick) {
  SceneObject& bottom = BottomBand(scene, face, width);
  l.root->Add<UiBackKey>().onBack = onClick;
  Button(scene, bottom, "ButtonClose", caption, {0.5f, 0.5f}, {0, 0}, {260, 68}, std::move(onClick),
         28, kSlateButton);
}

}  // namespace

// ---- the screens ----

UiServicesScreens::UiServicesScreens(Runtime& rt) : rt_(rt) {}

UiServicesScreens::~UiServicesScreens() {
  for (auto* slot : {&screen_, &notice_}) {
    if (!*slot) continue;
    (*slot)->owner = nullptr;
    (*slot)->Close();
    slot->reset();
  }
}

void UiServicesScreens::SetLanguage(std::function<int()> language) { language_ = std::move(language); }

bool UiServicesScreens::Russian() const { return language_ && language_() == 2; }

void UiServicesScreens::Replace(std::shared_ptr<Layer>& slot, std::shared_ptr<Layer> next) {
  if (slot) slot->Close();
  slot = std::move(next);
  if (slot) slot->owner = this;
}

bool UiServicesScreens::IsOpen() const { return screen_ && !screen_->closed; }

bool UiServicesScreens::NoticeShown() const { return notice_ && !notice_->closed; }

UiServicesScreens::Kind UiServicesScreens::OpenKind() const { return IsOpen() ? screen_->kind : Kind::None; }

SceneObject* UiServicesScreens::ScreenRoot() const { return IsOpen() ? screen_->root : nullptr; }

SceneObject* UiServicesScreens::NoticeRoot() const { return NoticeShown() ? notice_->root : nullptr; }

void UiServicesScreens::Close() {
  Replace(screen_, nullptr);
  Replace(notice_, nullptr);
}

void UiServicesScreens::ShowSignIn(const std::string& reason, SignInSubmit submit,
                                   std::function<void()> cancel) {
  const bool ru = Russian();
  auto T = [ru](const char* en, const char* r) { return std::string(ru ? r : en); };
  Scene& scene = rt_.CurrentScene();
  auto layer = NewLayer(scene, "ServicesSignIn", Kind::SignIn);
  layer->submit = std::move(submit);
  layer->cancel = std::move(cancel);
  layer->newAccount = lastNewAccount_;
  layer->waitingText = T("Checking your name and password...", "Проверяем имя и пароль...");
  layer->shortNameText = T("A name has 3 to 20 characters.", "В имени от 3 до 20 символов.");
  layer->titles[0] = T("Sign in", "Вход в аккаунт");
  layer->titles[1] = T("New account", "Новый аккаунт");
  layer->hints[0] = T("Play online and keep your coins in the cloud.",
                      "Играйте по сети и храните монеты в облаке.");
  layer->hints[1] = T("Choose a name nobody has yet and a password.",
                      "Выберите свободное имя и пароль.");
  layer->submitCaptions[0] = T("Sign in", "Войти");
  layer->submitCaptions[1] = T("Create", "Создать");
  layer->busyCaptions[0] = T("Signing in", "Вход");
  layer->busyCaptions[1] = T("Creating", "Создаём");
  layer->switchCaptions[0] = T("No account yet? Create one", "Нет аккаунта? Создать");
  layer->switchCaptions[1] = T("I have an account: sign in", "Уже есть аккаунт? Войти");
  std::weak_ptr<Layer> weak = layer;

  constexpr Vec2 kSize{660, 560};
  SceneObject& face = Card(scene, *layer->root, kSize);
  TitleBand(scene, face, kSize.x, "ui/icon_key", layer->titles[0]);
  Text(scene, face, "TextHint", layer->hints[0], {0.5f, 1}, {0, -kTitleBand - 34},
       {kSize.x - 80, 52}, 21, kMuted);

  auto field = [&](const std::string& objName, const std::string& label, float y, int most,
                   bool masked) {
    UiText& l = Text(scene, face, "Label" + objName.substr(5), label, {0.5f, 1}, {0, y},
                     {kSize.x - 120, 30}, 22, kGold, TextAlign::Left);
    l.bold = true;
    // A gold ring around the field that has the keyboard.
    SceneObject& ring = Box(scene, face, "Ring" + objName.substr(5), {0.5f, 1}, {0, y - 50},
                            {kSize.x - 110, 72});
    auto& glow = ring.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/input"), kFrameGold);
    glow.sliced = true;
    glow.border = 18;
    glow.raycastTarget = false;
    ring.SetActive(false);
    SceneObject& box = Box(scene, face, objName, {0.5f, 1}, {0, y - 50}, {kSize.x - 120, 62});
    auto& img = box.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/input"));
    img.sliced = true;
    img.border = 16;
    auto& in = box.Add<UiTextInput>();
    in.maxLength = most;
    in.masked = masked;
    in.fontSize = 28;
    return &in;
  };
  layer->name = field("InputName", T("Name", "Имя"), -kTitleBand - 92, kNameMaxChars, false);
  layer->password =
      field("InputPassword", T("Password", "Пароль"), -kTitleBand - 196, kPasswordMaxChars, true);
  layer->name->placeholder = T("Your name in the game", "Ваше имя в игре");
  layer->password->placeholder = T("Password", "Пароль");
  layer->name->text = CleanScreenText(lastName_, kNameMaxChars);
  layer->name->focused = layer->name->text.empty();
  layer->password->focused = !layer->name->focused;

  UiText& why = Text(scene, face, "TextReason", CleanScreenText(reason, 120), {0.5f, 0},
                     {0, kBottomBand + 58}, {kSize.x - 80, 56}, 22, kRefusal);
  why.bold = true;
  // The way between signing in and making a new account: a line that reads as a link.
  SceneObject& mode = Box(scene, face, "ButtonMode", {0.5f, 0}, {0, kBottomBand + 16}, {420, 34});
  UiText& modeText = mode.Add<UiText>(layer->switchCaptions[0], 20, kGold);
  modeText.bold = true;
  modeText.wrap = false;
  mode.Add<UiButton>().onClick = [weak, self = this] {
    auto l = weak.lock();
    if (!l || l->closed || l->busy) return;
    l->ApplyMode(!l->newAccount);
    if (l->owner == self) self->lastNewAccount_ = l->newAccount;
    l->SetReason("");
  };

  SceneObject& bottom = BottomBand(scene, face, kSize.x);
  UiServicesScreens* self = this;
  auto send = [weak, self] {
    auto l = weak.lock();
    if (!l || l->closed || l->busy) return;
    std::string name = CleanScreenText(l->name->text, kNameMaxChars);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string password = CleanScreenText(l->password->text, kPasswordMaxChars);
    if (Utf8Length(name) < static_cast<size_t>(kNameMinChars)) {
      l->name->focused = true;
      l->password->focused = false;
      if (!name.empty()) l->SetReason(l->shortNameText);
      return;
    }
    if (password.empty()) {
      l->name->focused = false;
      l->password->focused = true;
      return;
    }
    if (l->owner == self) self->lastName_ = name;
    // The screen waits for the answer; the next ShowSignIn (refused) or Close (signed in) ends it.
    auto f = std::move(l->submit);
    l->submit = nullptr;
    l->cancel = nullptr;
    const bool newAccount = l->newAccount;
    self->ShowSignInBusy();
    if (f) f(name, password, newAccount);
  };
  layer->cancelButton = &Button(
      scene, bottom, "ButtonCancel", T("Cancel", "Отмена"), {0.5f, 0.5f}, {-150, 0}, {250, 68},
      [weak] { Fire(weak, &Layer::cancel); }, 28, kSlateButton);
  // The back key cancels too, except while the answer is awaited.
  layer->root->Add<UiBackKey>().onBack = [weak] {
    if (auto l = weak.lock(); l && !l->busy) Fire(weak, &Layer::cancel);
  };
  layer->submitButton = &Button(scene, bottom, "ButtonSignIn", T("Sign in", "Войти"), {0.5f, 0.5f},
                                {150, 0}, {250, 68}, send, 28);
  layer->name->onSubmit = [weak](const std::string&) {
    // Enter in the name goes on to the password.
    if (auto l = weak.lock(); l && !l->closed && !l->busy) {
      l->name->focused = false;
      l->password->focused = true;
    }
  };
  layer->password->onSubmit = [send](const std::string&) { send(); };
  layer->ApplyMode(layer->newAccount);
  Replace(screen_, std::move(layer));
}

void UiServicesScreens::ShowSignInBusy() {
  if (!IsOpen() || screen_->kind != Kind::SignIn) return;
  Layer& l = *screen_;
  if (l.busy) return;
  l.busy = true;
  l.frozenName = l.name ? l.name->text : std::string{};
  l.frozenPassword = l.password ? l.password->text : std::string{};
  for (SceneObject* b : {l.submitButton, l.cancelButton})
    if (auto* button = b ? b->Get<UiButton>() : nullptr) button->interactable = false;
  if (UiText* c = Caption(l.submitButton)) c->text = l.signInCaption;
  l.SetReason(l.waitingText, kMuted);
}

void UiServicesScreens::ShowInvitePicker(const std::vector<std::string>& onlineNames,
                                         std::function<void(const std::string& name)> pick,
                                         std::function<void()> cancel) {
  const bool ru = Russian();
  auto T = [ru](const char* en, const char* r) { return std::string(ru ? r : en); };
  Scene& scene = rt_.CurrentScene();
  auto layer = NewLayer(scene, "ServicesInvite", Kind::InvitePicker);
  layer->pick = std::move(pick);
  layer->cancel = std::move(cancel);
  std::weak_ptr<Layer> weak = layer;

  constexpr Vec2 kSize{720, 600};
  SceneObject& face = Card(scene, *layer->root, kSize);
  const float windowH = kSize.y - kTitleBand - kBottomBand;
  ListWindow(scene, *layer, face, {kSize.x - 48, windowH}, (kBottomBand - kTitleBand) / 2);
  int shown = 0;
  for (const std::string& raw : onlineNames) {
    const std::string name = CleanScreenText(raw, 64);
    if (name.empty()) continue;
    SceneObject& row = AddRow(scene, *layer, "Player" + std::to_string(shown), 76, kRow);
    Icon(scene, row, "Icon", "ui/icon_person", {0, 0.5f}, {44, 0}, 52);
    UiText& t = Text(scene, row, "Name", Ellipsis(name, kShownMaxChars), {0, 0.5f}, {86 + 200, 0},
                     {400, 44}, 28, kCream, TextAlign::Left);
    t.wrap = false;
    t.bold = true;
    // The whole row is the control; its caption says what a tap does.
    auto pickThis = [weak, name] {
      auto l = weak.lock();
      if (l && !l->dragged) Fire(weak, &Layer::pick, name);
    };
    row.Add<UiButton>().onClick = pickThis;
    Button(scene, row, "ButtonInvite", T("Invite", "Позвать"), {1, 0.5f}, {-96, 0}, {168, 56},
           pickThis, 24, kGreenButton);
    ++shown;
  }
  FinishList(scene, *layer);
  if (shown == 0)
    EmptyText(scene, face,
              T("Nobody else is online right now.\nTry again in a minute.",
                "Сейчас в сети больше никого нет.\nПопробуйте через минуту."),
              "ui/icon_person");
  TitleBand(scene, face, kSize.x, "ui/icon_person", T("Invite a friend", "Пригласить друга"));
  if (shown > 0)
    Text(scene, *face.FindChild("TitleBand"), "Count",
         (ru ? "В сети: " : "Online: ") + std::to_string(shown), {1, 0.5f}, {-90, 2}, {150, 30},
         20, kMuted, TextAlign::Right);
  CloseBand(scene, *layer, face, kSize.x, T("Close", "Закрыть"), [weak] { Fire(weak, &Layer::cancel); });
  Replace(screen_, std::move(layer));
}

void UiServicesScreens::ShowInbox(const std::vector<Invitation>& invitations,
                                  std::function<void(const std::string& invitationId)> accept,
                                  std::function<void(const std::string& invitationId)> decline,
                                  std::function<void()> cancel) {
  const bool ru = Russian();
  auto T = [ru](const char* en, const char* r) { return std::string(ru ? r : en); };
  Scene& scene = rt_.CurrentScene();
  // The inbox lists what an invitation's notice says: the notice goes rather than lie over it.
  if (NoticeShown() && notice_->opens) Replace(notice_, nullptr);
  auto layer = NewLayer(scene, "ServicesInbox", Kind::Inbox);
  layer->accept = std::move(accept);
  layer->decline = std::move(decline);
  layer->cancel = std::move(cancel);
  std::weak_ptr<Layer> weak = layer;

  constexpr Vec2 kSize{760, 600};
  SceneObject& face = Card(scene, *layer->root, kSize);
  const float windowH = kSize.y - kTitleBand - kBottomBand;
  ListWindow(scene, *layer, face, {kSize.x - 48, windowH}, (kBottomBand - kTitleBand) / 2);
  int shown = 0;
  for (const Invitation& inv : invitations) {
    // An id goes back to the services as it came; one that is not clean text is no invitation.
    if (inv.id.empty() || CleanScreenText(inv.id, 128) != inv.id) continue;
    const std::string id = inv.id;
    // The name and its line keep left of the two buttons.
    std::string who = Ellipsis(inv.inviterName, kShownMaxChars / 2);
    if (who.empty()) who = "?";
    SceneObject& row = AddRow(scene, *layer, "Invitation" + std::to_string(shown), 96, kRow);
    Icon(scene, row, "Icon", "ui/icon_letter", {0, 0.5f}, {48, 0}, 58);
    UiText& n = Text(scene, row, "Name", who, {0, 0.5f}, {92 + 116, 14}, {232, 36}, 26, kCream,
                     TextAlign::Left);
    n.bold = true;
    n.wrap = false;
    Text(scene, row, "What", T("invites you to a duel", "зовёт вас на дуэль"), {0, 0.5f},
         {92 + 116, -20}, {232, 28}, 19, kMuted, TextAlign::Left)
        .wrap = false;
    auto guard = [weak] {
      auto l = weak.lock();
      return l && !l->dragged;
    };
    Button(scene, row, "ButtonDecline", T("Decline", "Отклонить"), {1, 0.5f}, {-272, 0}, {168, 58},
           [weak, id, guard] {
             if (guard()) Fire(weak, &Layer::decline, id);
           },
           22, kRedButton);
    Button(scene, row, "ButtonAccept", T("Accept", "Принять"), {1, 0.5f}, {-96, 0}, {160, 58},
           [weak, id, guard] {
             if (guard()) Fire(weak, &Layer::accept, id);
           },
           22, kGreenButton);
    ++shown;
  }
  FinishList(scene, *layer);
  if (shown == 0)
    EmptyText(scene, face,
              T("No invitations for now.\nWhen a friend invites you, it shows here.",
                "Приглашений пока нет.\nКогда друг позовёт вас, оно появится здесь."),
              "ui/icon_letter");
  TitleBand(scene, face, kSize.x, "ui/icon_letter", T("Invitations", "Приглашения"));
  CloseBand(scene, *layer, face, kSize.x, T("Close", "Закрыть"), [weak] { Fire(weak, &Layer::cancel); });
  Replace(screen_, std::move(layer));
}

void UiServicesScreens::ShowAchievements(const std::vector<AchievementView>& achievements) {
  const bool ru = Russian();
  auto T = [ru](const char* en, const char* r) { return std::string(ru ? r : en); };
  Scene& scene = rt_.CurrentScene();
  auto layer = NewLayer(scene, "ServicesAchievements", Kind::Achievements);
  std::weak_ptr<Layer> weak = layer;

  constexpr Vec2 kSize{820, 620};
  SceneObject& face = Card(scene, *layer->root, kSize);
  const float windowH = kSize.y - kTitleBand - kBottomBand;
  ListWindow(scene, *layer, face, {kSize.x - 48, windowH}, (kBottomBand - kTitleBand) / 2);
  int unlocked = 0, shown = 0;
  for (const AchievementView& a : achievements) {
    const uint64_t goal = std::max<uint64_t>(a.goal, 1);
    const uint64_t progress = std::min(a.progress, goal);
    const bool done = a.unlocked;
    unlocked += done;
    SceneObject& row = AddRow(scene, *layer, "Achievement" + std::to_string(shown), 112,
                              done ? kDoneRow : kRow);
    if (done) Flat(scene, row, "Mark", {0, 0.5f}, {3, 0}, {6, 112}, kFrameGold, false);
    Icon(scene, row, "Icon", done ? "ui/icon_medal" : "ui/icon_lock", {0, 0.5f}, {58, 0}, done ? 76 : 62);
    std::string name = Ellipsis(ru ? a.nameRu : a.nameEn, 40);
    if (name.empty()) name = Ellipsis(ru ? a.nameEn : a.nameRu, 40);
    UiText& n = Text(scene, row, "Name", name, {0, 1}, {116 + 230, -28}, {460, 36}, 27,
                     done ? kGold : kCream, TextAlign::Left);
    n.bold = true;
    n.wrap = false;
    std::string about = CleanScreenText(ru ? a.descriptionRu : a.descriptionEn, 90);
    if (about.empty()) about = CleanScreenText(ru ? a.descriptionEn : a.descriptionRu, 90);
    Text(scene, row, "Description", about, {0, 1}, {116 + 230, -64}, {460, 36}, 20, kMuted,
         TextAlign::Left);
    // Progress on the right: a bar and the count, or the unlocked stamp.
    if (done) {
      UiText& s = Text(scene, row, "Progress", T("Unlocked", "Получено"), {1, 0.5f}, {-100, 0},
                       {180, 40}, 24, kGold);
      s.bold = true;
      s.outline = kInk;
    } else {
      constexpr float kBar = 150;
      Flat(scene, row, "Bar", {1, 0.5f}, {-100, -18}, {kBar, 14}, kTrack, false);
      const float part = static_cast<float>(static_cast<double>(progress) / static_cast<double>(goal));
      if (part > 0) {
        SceneObject& fill = Flat(scene, row, "BarFill", {1, 0.5f}, {-100 - kBar / 2, -18},
                                 {std::max(6.0f, kBar * part), 14}, kBarFill, false);
        fill.Get<RectTransform>()->pivot = {0, 0.5f};
      }
      UiText& c = Text(scene, row, "Progress", std::to_string(progress) + "/" + std::to_string(goal),
                       {1, 0.5f}, {-100, 14}, {180, 34}, 24, kCream);
      c.bold = true;
    }
    ++shown;
  }
  FinishList(scene, *layer);
  if (shown == 0)
    EmptyText(scene, face, T("No achievements yet.", "Достижений пока нет."), "ui/icon_medal");
  SceneObject& band = TitleBand(scene, face, kSize.x, "ui/icon_medal", T("Achievements", "Достижения"));
  if (shown > 0)
    Text(scene, band, "Count", std::to_string(unlocked) + " / " + std::to_string(shown),
         {1, 0.5f}, {-80, 2}, {120, 34}, 24, kMuted, TextAlign::Right)
        .bold = true;
  CloseBand(scene, *layer, face, kSize.x, T("Close", "Закрыть"), [weak] {
    if (auto l = weak.lock()) l->Close();
  });
  Replace(screen_, std::move(layer));
}

void UiServicesScreens::ShowTopList(const std::vector<TopListEntry>& entries) {
  const bool ru = Russian();
  auto T = [ru](const char* en, const char* r) { return std::string(ru ? r : en); };
  Scene& scene = rt_.CurrentScene();
  auto layer = NewLayer(scene, "ServicesTopList", Kind::TopList);
  std::weak_ptr<Layer> weak = layer;

  constexpr Vec2 kSize{780, 640};
  constexpr float kHeader = 40;
  SceneObject& face = Card(scene, *layer->root, kSize);
  const float windowH = kSize.y - kTitleBand - kBottomBand - kHeader;
  ListWindow(scene, *layer, face, {kSize.x - 48, windowH}, (kBottomBand - kTitleBand - kHeader) / 2);
  int shown = 0;
  float selfTop = -1;
  const std::string separator = rt_.Dev().GroupSeparator();
  for (const TopListEntry& e : entries) {
    SceneObject& row =
        AddRow(scene, *layer, "Entry" + std::to_string(shown), 64, e.isSelf ? kOwnRow : kRow);
    if (e.isSelf) {
      selfTop = layer->rows.back().top;
      Flat(scene, row, "Mark", {0, 0.5f}, {3, 0}, {6, 64}, kFrameGold, false);
    }
    const int pos = e.position;
    const Color rankColor = pos >= 1 && pos <= 3 ? kMedal[pos - 1] : e.isSelf ? kGold : kMuted;
    UiText& r = Text(scene, row, "Position", pos > 0 ? Grouped(static_cast<uint64_t>(pos), separator) : "-",
                     {0, 0.5f}, {62, 0}, {100, 44}, pos >= 1 && pos <= 3 ? 32 : 26, rankColor);
    r.bold = true;
    r.outline = kInk;
    std::string name = Ellipsis(e.displayName, kShownMaxChars);
    if (name.empty()) name = "?";
    if (e.isSelf) name += T(" (you)", " (вы)");
    UiText& n = Text(scene, row, "Name", name, {0, 0.5f}, {128 + 210, 0}, {420, 40}, 26,
                     e.isSelf ? kGold : kCream, TextAlign::Left);
    n.wrap = false;
    n.bold = e.isSelf || (pos >= 1 && pos <= 3);
    UiText& c = Text(scene, row, "Coins", Grouped(e.coins, separator), {1, 0.5f}, {-134, 0}, {170, 40}, 26,
                     kCream, TextAlign::Right);
    c.bold = true;
    Icon(scene, row, "Coin", "ui/icon_coin", {1, 0.5f}, {-16 - 6 - 4, 0}, 34);
    ++shown;
  }
  FinishList(scene, *layer);
  // The player's own row starts in view.
  if (selfTop > layer->windowHeight - 64) layer->Scroll(selfTop - layer->windowHeight / 2 + 32);
  if (shown == 0)
    EmptyText(scene, face, T("No one is on the list yet.\nWin a match to be the first!",
                             "В списке пока никого нет.\nВыиграйте матч и станьте первым!"),
              "ui/icon_trophy");
  SceneObject& band = TitleBand(scene, face, kSize.x, "ui/icon_trophy",
                                T("Top players by coins", "Лучшие по монетам"), kHeader);
  // Column heads under the title.
  SceneObject& heads = Box(scene, band, "Heads", {0.5f, 0}, {0, kHeader / 2 + 4}, {kSize.x - 48, kHeader});
  Text(scene, heads, "HeadPosition", "#", {0, 0.5f}, {62 + 12, 0}, {100, 30}, 20, kDim);
  Text(scene, heads, "HeadName", T("Player", "Игрок"), {0, 0.5f}, {140 + 180, 0}, {360, 30}, 20,
       kDim, TextAlign::Left);
  Text(scene, heads, "HeadCoins", T("Coins won", "Выиграно монет"), {1, 0.5f}, {-141, 0},
       {240, 30}, 20, kDim, TextAlign::Right);
  CloseBand(scene, *layer, face, kSize.x, T("Close", "Закрыть"), [weak] {
    if (auto l = weak.lock()) l->Close();
  });
  Replace(screen_, std::move(layer));
}

void UiServicesScreens::ShowNotice(const std::string& text, std::function<void()> open) {
  Scene& scene = rt_.CurrentScene();
  auto layer = NewLayer(scene, "ServicesNotice", Kind::None);
  layer->notice = true;
  const bool opens = static_cast<bool>(open);
  layer->opens = opens;
  layer->open = std::move(open);
  std::weak_ptr<Layer> weak = layer;
  // A notice that only tells something (a declined invitation) stays through the scene load
  // that usually follows it; one that opens something belongs to the scene it came in.
  if (!opens) scene.KeepAcrossLoads(*layer->root);

  // Below the top row of a screen, at the left, where the menu has open sky: the logo, the
  // player's card and the top bars of the other screens stay readable.
  constexpr Vec2 kSize{640, 76};
  SceneObject& frame = Box(scene, *layer->root, "Banner", {0, 1}, {kSize.x / 2 + 28, 60},
                           {kSize.x + 8, kSize.y + 8});
  frame.Add<UiImage>(Sprite{}, kFrameGold).raycastTarget = opens;
  if (opens) frame.Add<UiButton>().onClick = [weak] { Fire(weak, &Layer::open); };
  layer->banner = frame.Get<RectTransform>();
  SceneObject& face = Flat(scene, frame, "Face", {0.5f, 0.5f}, {0, 0}, kSize, kDeepNavy, false);
  Icon(scene, face, "Icon", "ui/icon_letter", {0, 0.5f}, {46, 0}, 54);
  // Without "Open" the text has the whole banner.
  const float textWidth = opens ? 390 : kSize.x - 110;
  UiText& t = Text(scene, face, "Text", Ellipsis(text, opens ? kShownMaxChars + 8 : 48),
                   {0, 0.5f}, {86 + textWidth / 2, 0}, {textWidth, 44}, opens ? 24 : 21, kCream,
                   TextAlign::Left);
  t.bold = true;
  t.wrap = false;
  if (!opens) {
    Replace(notice_, std::move(layer));
    return;
  }
  // The arrow stays on the line of its word (a no-break space between them).
  UiText& go = Text(scene, face, "Open", Russian() ? "Открыть\u00a0\u203a" : "Open\u00a0\u203a",
                    {1, 0.5f}, {-88, 0}, {152, 40}, 22, kGold, TextAlign::Right);
  go.bold = true;
  go.wrap = false;
  Replace(notice_, std::move(layer));
}

}  // namespace twang
