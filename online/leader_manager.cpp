#include "online/leader_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/sound_manager.h"
#include "data/base64.h"
#include "data/data_manager.h"
#include "engine/platform/compat.h"
#include "flow/flow.h"
#include "notify/notifications.h"
#include "notify/save_notice.h"
#include "online/kelvo_network_manager.h"
#include "online/prize_claims.h"

using namespace kelvo;

namespace {

DataManager* Data() { return DataManager::instance.get(); }
KelvoNetworkManager* Net() { return KelvoNetworkManager::instance.get(); }
void Click() {
  if (SoundManager* s = SoundManager::instance.get()) s->PlayButtonClick();
}
void ShowToast(const std::string& text) {
  if (NotificationManager* n = NotificationManager::instance.get()) n->showToast(text);
  else KLOG_WARN("leaderboard: %s", text.c_str());
}
// Decodes a reply; a refusal is shown to the player as the service worded it.
template <class Reply>
bool Accepted(const std::string& body, Reply& reply) {
  DecodeResponse(body, reply);
  if (reply.c == 1) return true;
  ShowToast(reply.m);
  return false;
}
float Resolution() {
  KelvoNetworkManager* net = Net();
  return net && net->timeResolution > 0 ? net->timeResolution : 1000.0f;
}
void Open(GameObject* panel) {
  if (!panel) return;
  panel->SetActive(true);
  if (auto* m = panel->GetComponent<MenuTransitonManager>()) m->open([] {});
}
void Close(GameObject* panel) {
  if (!panel || !panel->activeSelf()) return;
  auto* m = panel->GetComponent<MenuTransitonManager>();
  if (!m) {
    panel->SetActive(false);
    return;
  }
  Ref<GameObject> ref(panel);
  m->close([ref] {
    if (GameObject* p = ref.get()) p->SetActive(false);
  });
}

}  // namespace

// [SECTION] Rows and profiles -------------------------------------------------------------

std::string LeaderManager::FloatText(float v) { return ShortestFloatText(v); }

void LeaderPlayerSlot::setSlot(const std::string& n, float s, int32_t r) {
  name = n;
  score = s;
  rank = r;
  SetText(leaderRanks, std::to_string(r));
  SetText(leaderNames, n);
  SetText(leaderScores, LeaderManager::FloatText(s));
}

void LeaderPlayerSlot::setOponent() {
  // Opens the profile of this row's player and no more; the race opponent changes later, in
  // raceProfile.
  if (LeaderManager* m = leaderManager.get()) m->showprofile(name);
}

void profileLeader::setProfile(const std::string& n, float s) {
  name = n;
  score = s;
}

void profileLeader::raceProfile() {
  LeaderManager* m = leaderManager.get();
  if (!m) return;
  // Has to come before startRace, which reads the opponent's name to decide which request to send.
  m->setOponent(name, score);
  m->startRace();
}

// [SECTION] Opening the screen ------------------------------------------------------------

void LeaderManager::Start() {
  lastRealtime = lastUpdate = Time::realtimeSinceStartup();
  ShowBoardLabels();
  setupMenu();
}

void LeaderManager::setupMenu() {
  DataManager* data = Data();
  if (!data) return;
  data->currentCircuit = CircuitData();
  if (data->safeData.userName.empty()) {
    if (GameObject* box = inputNameBox.get()) box->SetActive(true);
    // The field looks ready for typing: it is (no click needed first).
    if (InputField* field = inputName.get(); field && field->gameObject().activeInHierarchy()) {
      if (EventSystem* events = EventSystem::current()) events->SetSelectedGameObject(&field->gameObject());
      else field->ActivateInputField();
    }
    return;
  }
  Close(inputNameBox.get());
  requestPrize();
  setupRaceLeader(data->safeData.userName);
}

void LeaderManager::registUser() {
  Click();
  KelvoNetworkManager* net = Net();
  InputField* field = inputName.get();
  if (!net || !field) return;
  ++requestsSent;
  Ref<LeaderManager> self(this);
  // The name kept is the one the service registered: what was sent, whatever the field
  // reads by the time the answer comes, and even when the screen has gone meanwhile.
  const std::string sent = field->text();
  net->postUser(
      sent,
      [self, sent](const std::string& body) {
        KelvoResponse reply;
        if (!Accepted(body, reply)) return;
        DataManager* data = Data();
        if (!data) return;
        data->safeData.userName = sent;
        if (!data->saveSafe()) ReportUnsavedProgress(*data);
        if (LeaderManager* m = self.get(); m && m->gameObject().activeInHierarchy()) {
          m->SetOffline(false);
          m->setupMenu();
        }
      },
      [self] {
        if (LeaderManager* m = self.get()) m->SetOffline(true);
      });
}

void LeaderManager::requestPrize() {
  DataManager* data = Data();
  KelvoNetworkManager* net = Net();
  if (!data || !net || data->safeData.userName.empty()) return;
  std::string claim, ack;
  if (!PrizeClaims::Begin(*data, claim, ack)) return;  // the request in flight answers
  ++requestsSent;
  Ref<LeaderManager> self(this);
  net->getPrize(
      data->safeData.userName, claim, ack,
      [self, claim](const std::string& body) {
        KelvoResponseVXUser reply;
        DecodeResponse(body, reply);
        DataManager* d = Data();
        if (reply.c != 1 || !d) {
          PrizeClaims::Failed();
          ShowToast(reply.m);
          return;
        }
        PrizeClaims::Credit(*d, claim, reply.d, [self](const VXUser& u) {
          if (LeaderManager* m = self.get()) m->setupPrizeInfo(u);
          else if (DataManager* dm = Data()) career::CreditPrizeMoney(dm->safeData, u);  // the screen is gone
        });
      },
      [] { PrizeClaims::Failed(); });
}

// [SECTION] Boards ------------------------------------------------------------------------

void LeaderManager::setupRaceLeader(const std::string& name) { ShowBoard(false, name); }
void LeaderManager::setupSeasonLeader(const std::string& name) { ShowBoard(true, name); }

void LeaderManager::ShowBoard(bool season, const std::string& name) {
  if (const auto& held = season ? seasonLeader : raceLeader) {
    setupLeaderList(*held, name, season);
    return;
  }
  KelvoNetworkManager* net = Net();
  if (!net) return;
  ++requestsSent;
  Ref<LeaderManager> self(this);
  auto onReply = [self, name, season](const std::string& body) {
    LeaderManager* m = self.get();
    if (m) m->SetOffline(false);
    KelvoResponseVXScore reply;
    if (!Accepted(body, reply)) return;
    if (!m) return;
    (season ? m->seasonLeader : m->raceLeader) = reply.d;
    if (reply.d.empty()) ShowToast("No Scores");
    // The rows shown are those of the board selected: a late reply for the other board is
    // only held; the race board's names still make the opponent choice.
    if (season == m->isSeason) {
      m->setupLeaderList(reply.d, name, season);
    } else if (!season) {
      m->ApplyOpponentChoice(reply.d, name);
    }
  };
  auto onFailure = [self] {
    if (LeaderManager* m = self.get()) m->SetOffline(true);
  };
  if (season) net->getLocalSeasonTable(name, onReply, onFailure);
  else net->getLocalTable(name, onReply, onFailure);
}

void LeaderManager::setupLeaderList(const std::vector<VXScore>& leader, const std::string& playername, bool season) {
  clearLeaderPlayerSlot();
  thisplayerslot = nullptr;
  RectTransform* content = raceScrollContent.get();
  const float res = Resolution();
  for (const VXScore& row : leader) {
    LeaderPlayerSlot* s = getLeaderPlayerSlot(content ? &content->transform() : &transform());
    if (!s) break;
    if (Image* bg = s->background.get()) bg->color = nonplayerColor;
    s->setSlot(row.name, season ? float(row.score) : float(row.score) / res, row.rank);
    if (row.name == playername) {
      thisplayerslot = Ref<LeaderPlayerSlot>(s);
      if (Image* bg = s->background.get()) bg->color = playerColor;
    }
    s->gameObject().SetActive(true);
  }
  if (!season) ApplyOpponentChoice(leader, playername);
  if (GameObject* empty = emptyBoard.get()) empty->SetActive(leader.empty());
  SnapToPlayer();
}

void LeaderManager::ApplyOpponentChoice(const std::vector<VXScore>& rows, const std::string& playername) {
  DataManager* data = Data();
  if (!data) return;
  const float res = Resolution();
  bool found = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name != playername) continue;
    found = true;  // the last such row decides
    data->currentCircuit.playerName = playername;
    data->currentCircuit.playerTime = float(rows[i].score) / res;
    // The opponent is the player one row above. With rows A 80000, B 81000 and the player 83450,
    // that is B at 81 s, and the player's own time is 83.45 s. In the first row there is nobody
    // above, so the player races their own time.
    if (i > 0) setOponent(rows[i - 1].name, float(rows[i - 1].score) / res);
    else setOponent(playername, float(rows[i].score) / res);
  }
  if (found) return;
  // A player who is not on the board yet is set against its last row.
  if (!rows.empty()) setOponent(rows.back().name, float(rows.back().score) / res);
  else setOponent("N/A", kNoTime);
  data->currentCircuit.playerName = playername;
  data->currentCircuit.playerTime = kNoTime;
}

LeaderPlayerSlot* LeaderManager::getLeaderPlayerSlot(Transform* parent) {
  for (auto& ref : pool) {
    LeaderPlayerSlot* s = ref.get();
    // Refs to destroyed rows come back null and are skipped; any inactive row may be reused,
    // whichever board it was made for.
    if (s && !s->gameObject().activeSelf()) {
      s->transform().SetParent(parent, false);
      // A reused row keeps its old place among its siblings, so it is moved to the end; otherwise
      // the rows would not stand in the order of the board.
      s->transform().SetAsLastSibling();
      return s;
    }
  }
  if (!slot) return nullptr;
  GameObject* row = Instantiate(*slot, parent);
  // Kept inactive so that a new row is in the same state as a recycled one, and the caller can
  // fill it before it shows.
  row->SetActive(false);
  LeaderPlayerSlot* s = row->GetComponent<LeaderPlayerSlot>();
  if (!s) {
    KLOG_ERROR("leaderboard: the row template has no LeaderPlayerSlot");
    return nullptr;
  }
  s->leaderManager = Ref<LeaderManager>(this);
  pool.emplace_back(s);
  return s;
}

void LeaderManager::clearLeaderPlayerSlot() {
  for (auto& ref : pool)
    if (LeaderPlayerSlot* s = ref.get()) s->gameObject().SetActive(false);
}

namespace {
// A rectangle's extent along y in the space of `view`, from its world corners.
void YExtentIn(const Transform& view, const RectTransform& rt, float& lo, float& hi) {
  Vector3 corners[4];
  rt.GetWorldCorners(corners);
  lo = hi = view.InverseTransformPoint(corners[0]).y;
  for (const Vector3& c : corners) {
    const float y = view.InverseTransformPoint(c).y;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
}
}  // namespace

void LeaderManager::SnapToPlayer() {
  RectTransform* content = raceScrollContent.get();
  ScrollRect* scroll = scrollRect.get();
  if (!content) return;
  LayoutRebuilder::ForceRebuildLayoutImmediate(*content);
  LeaderPlayerSlot* player = thisplayerslot.get();
  if (!player || !scroll) return;
  // The player's row goes to the middle of the view, moved back as far as needed for the
  // list not to leave a gap at either end; the rows are shorter than the view, so the row
  // stands whole in view wherever it is in the list.
  RectTransform* viewRt = scroll->viewport ? scroll->viewport.get() : scroll->gameObject().GetComponent<RectTransform>();
  auto* rowRt = player->gameObject().GetComponent<RectTransform>();
  if (!viewRt || !rowRt) return;
  const Transform& view = viewRt->transform();
  const Rect v = viewRt->rect();
  float rowLo, rowHi, contentLo, contentHi;
  YExtentIn(view, *rowRt, rowLo, rowHi);
  YExtentIn(view, *content, contentLo, contentHi);
  float dy = v.center().y - 0.5f * (rowLo + rowHi);
  if (contentHi - contentLo <= v.height) {
    dy = v.max().y - contentHi;  // a short list stays at its top
  } else {
    dy = std::max(dy, v.max().y - contentHi);  // no gap above the first row
    dy = std::min(dy, v.min().y - contentLo);  // none below the last
  }
  // dy is in the view's units; the content moves in its parent's (the view's) units too.
  scroll->StopMovement();
  Vector2 p = content->anchoredPosition();
  content->SetAnchoredPosition({p.x, p.y + dy});
}

void LeaderManager::togleSeason() {
  Click();
  DataManager* data = Data();
  const std::string name = data ? data->safeData.userName : std::string();
  // The selection changes first, so that a held board builds as the board shown.
  isSeason = !isSeason;
  ShowBoardLabels();
  if (isSeason) setupSeasonLeader(name);
  else setupRaceLeader(name);
}

void LeaderManager::ShowBoardLabels() {
  SetText(viewText, isSeason ? kSeasonTitle : kRaceTitle);
  SetText(timerLabel, isSeason ? kSeasonTimerLabel : kRaceTimerLabel);
  if (racetime > 0) SetText(timer, isSeason ? CountdownText(seasontime, true) : CountdownText(racetime, false));
  else SetText(timer, isSeason ? "--:--:--:--" : "--:--:--");
}

void LeaderManager::SetOffline(bool off) {
  offline_ = off;
  if (GameObject* box = offlineBox.get()) box->SetActive(off);
  SetText(offlineText, kOfflineText);
  for (auto& b : onlineButtons)
    if (Button* button = b.get()) button->interactable = !off;
}

void LeaderManager::retry() {
  Click();
  DataManager* data = Data();
  if (!data) return;
  SetOffline(false);
  if (data->safeData.userName.empty()) {
    registUser();
    return;
  }
  requestPrize();
  if (isSeason) setupSeasonLeader(data->safeData.userName);
  else setupRaceLeader(data->safeData.userName);
}

void LeaderManager::myProfile() {
  Click();
  if (DataManager* data = Data()) showprofile(data->safeData.userName);
}

void LeaderManager::showprofile(const std::string& name) {
  Click();
  KelvoNetworkManager* net = Net();
  if (!net) return;
  ++requestsSent;
  Ref<LeaderManager> self(this);
  net->getUser(name, [self, name](const std::string& body) {
    KelvoResponseVXUser reply;
    if (!Accepted(body, reply)) return;
    LeaderManager* m = self.get();
    if (!m || !m->gameObject().activeInHierarchy()) return;  // the screen has gone: nothing to open
    const VXUser& u = reply.d;
    const float res = Resolution();
    SetText(m->profileName, name);
    SetText(m->profileRank, u.racerank >= 1 ? std::to_string(u.racerank) : kNoRank);
    SetText(m->profileTime, u.racescore >= 1 ? FloatText(float(u.racescore) / res) : kNoRaceTime);
    SetText(m->profileWRank, u.seasonrank >= 1 ? std::to_string(u.seasonrank) : kNoRank);
    SetText(m->profileWTime, u.seasonscore >= 1 ? std::to_string(u.seasonscore) : kNoPoints);
    const int32_t counters[12] = {u.topd1, u.topd2, u.topd3, u.topd10, u.topd50, u.topd100,
                                  u.topw1, u.topw2, u.topw3, u.topw10, u.topw50, u.topw100};
    for (int i = 0; i < 12; ++i) SetText(m->profilemedals[size_t(i)], std::to_string(counters[i]));
    if (GameObject* panel = m->profile.get()) {
      if (auto* p = panel->GetComponent<profileLeader>())
        p->setProfile(name, u.racescore >= 1 ? float(u.racescore) / res : 999.0f);
      Open(panel);
    }
  });
}

void LeaderManager::hideprofile() {
  Click();
  if (GameObject* p = profile.get()) p->SetActive(false);
}

// [SECTION] Frame step --------------------------------------------------------------------

std::string LeaderManager::CountdownText(double seconds, bool season) {
  auto two = [](long long v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  auto trunc = [](double v) { return static_cast<long long>(std::trunc(v)); };
  // For 93784 seconds the season form gives "01:02:03:04", days first, and the race form
  // "26:03:04": without a days field its hours run on past 24.
  const double s = seconds;
  if (season)
    return two(trunc(s / 86400)) + ":" + two(trunc(std::fmod(s, 86400) / 3600)) + ":" +
           two(trunc(std::fmod(s, 3600) / 60)) + ":" + two(trunc(std::fmod(s, 60)));
  return two(trunc(s / 3600)) + ":" + two(trunc(std::fmod(s, 3600) / 60)) + ":" + two(trunc(std::fmod(s, 60)));
}

void LeaderManager::Update() {
  const float now = Time::realtimeSinceStartup();
  // Both countdowns run while racetime is above zero. The frame that takes it below zero also
  // sends the poll further down.
  if (racetime > 0) {
    const double elapsed = double(now - lastRealtime);
    racetime -= elapsed;
    seasontime -= elapsed;
    SetText(timer, isSeason ? CountdownText(seasontime, true) : CountdownText(racetime, false));
  }
  // Updated even while the countdowns stand still, so that the idle time is not subtracted in one
  // go when a reply starts them again.
  lastRealtime = now;
  DataManager* data = Data();
  if (!data || data->safeData.userName.empty()) return;
  if (racetime < 0) {
    // The period has ended: poll until a reply brings the new period's time.
    requestPrize();
    // Makes the countdown positive again, so the next poll comes kPollSeconds later instead of on
    // the next frame. A reply that reaches setupPrizeInfo replaces it with the real time.
    racetime = kPollSeconds;
  }
  if (now - lastUpdate > kRefreshSeconds) {
    // Both boards are dropped but just the visible one is fetched; the other is requested when the
    // player switches to it.
    raceLeader.reset();
    seasonLeader.reset();
    if (isSeason) setupSeasonLeader(data->safeData.userName);
    else setupRaceLeader(data->safeData.userName);
    lastUpdate = now;
  }
}

// [SECTION] Race start --------------------------------------------------------------------

void LeaderManager::setOponent(const std::string& oponentname, float score) {
  if (DataManager* data = Data()) {
    data->currentCircuit.oponentName = oponentname;
    data->currentCircuit.oponentTime = score;
  }
}

void LeaderManager::startRace() {
  Click();
  DataManager* data = Data();
  KelvoNetworkManager* net = Net();
  if (!data || !net) return;
  if (starting) return;  // one start at a time: a second press would load the circuit twice
  Ref<LeaderManager> self(this);
  auto refused = [self](const std::string& m) {
    if (DataManager* d = Data()) {
      d->currentCircuit.oponentName.clear();
      d->currentCircuit.oponentTime = 0;
    }
    if (LeaderManager* lm = self.get()) {
      lm->starting = false;
      lm->lastStartError = m;
    }
    ShowToast(m);
  };
  // A start whose screen has gone (the player left the multiplayer screen or the menu)
  // changes no scene; the player starts again from the screen.
  auto stillWanted = [self]() -> LeaderManager* {
    LeaderManager* m = self.get();
    if (!m || !m->starting || !m->gameObject().activeInHierarchy()) {
      KLOG_INFO("leaderboard: a race start answered after its screen closed; not started");
      if (m) m->starting = false;
      return nullptr;
    }
    m->starting = false;
    return m;
  };
  auto failed = [self] {
    if (LeaderManager* m = self.get()) {
      m->starting = false;
      m->SetOffline(true);
    }
  };
  ++requestsSent;
  starting = true;
  if (!data->currentCircuit.oponentName.empty()) {
    net->getRecord(data->currentCircuit.oponentName, [refused, stillWanted](const std::string& body) {
      KelvoResponseVXRecord reply;
      DecodeResponse(body, reply);
      DataManager* d = Data();
      if (reply.c != 1) return refused(reply.m);
      if (!d || !stillWanted()) return;
      std::optional<kelvo::Run> run;
      try {
        run = KelvoNetworkManager::Deserialize<kelvo::Run>(kelvo::Base64Decode(reply.d.record));
        if (!run) throw std::runtime_error("not Base64");
      } catch (const std::exception& e) {
        KLOG_WARN("leaderboard: the opponent's run does not decode (%s); racing without a ghost", e.what());
      }
      d->currentCircuit.circuitid = reply.d.circuit;
      d->currentCircuit.recordList = run ? std::move(*run) : kelvo::Run();
      d->gameMode = 1;
      d->currentCircuit.oponentCar = reply.d.car;
      d->currentCircuit.oponentColor = reply.d.colors;
      LoadCircuit(reply.d.circuit);
    }, failed);
  } else {
    net->getCircuit(data->currentCircuit.playerName, [refused, stillWanted](const std::string& body) {
      KelvoResponse reply;
      DecodeResponse(body, reply);
      DataManager* d = Data();
      if (reply.c != 1) return refused(reply.m);
      if (!d || !stillWanted()) return;
      d->currentCircuit.circuitid = std::atoi(reply.d.c_str());
      d->gameMode = 1;
      LoadCircuit(d->currentCircuit.circuitid);
    }, failed);
  }
}

void LeaderManager::LoadCircuit(int32_t circuitid) {
  // Circuit 3 becomes "Levels/Circuit3", so scene names have to keep to this pattern.
  const std::string scene = "Levels/Circuit" + std::to_string(circuitid);
  LevelLoader* loader = LevelLoader::instance.get();
  if (!SceneManager::HasScene(scene) || !loader) {
    // A circuit id this build has no scene for: stay on the screen and say so.
    KLOG_ERROR("leaderboard: no scene %s", scene.c_str());
    ShowToast("This circuit is not available in this version of the game.");
    return;
  }
  // Straight in as soon as it has loaded, without a transition.
  loader->LoadLevel(scene);
  loader->StartLevel();
}

// [SECTION] Prizes ------------------------------------------------------------------------

void LeaderManager::ShowMedal(int32_t rank, Image* medal, Image* car) {
  // Hidden first and shown again for rank 1 alone, because the panel may still show the car from
  // an earlier prize.
  if (car) car->gameObject().SetActive(false);
  // The tests run from the best rank down, each relying on the ones before it: rank 2 gives 1,
  // rank 7 gives 3, rank 50 gives 4, rank 100 gives 5. Rank 101 stays at -1, which leaves the
  // medal's picture and colour as they were.
  int index = -1;
  if (rank == 1) index = 0;
  else if (rank == 2) index = 1;
  else if (rank == 3) index = 2;
  else if ((rank >= 4 && rank <= 10) || rank < 1) index = 3;
  else if (rank <= 50) index = 4;
  else if (rank <= 100) index = 5;
  if (index >= 0 && medal) {
    medal->sprite = medalsImage[size_t(index)];
    medal->color = medalsColor[size_t(index)];
  }
  if (rank == 1 && car) car->gameObject().SetActive(true);
}

void LeaderManager::setupPrizeInfo(const VXUser& u) {
  DataManager* data = Data();
  if (!data) return;
  racetime = u.racetime;
  seasontime = u.seasontime;
  career::CreditPrizeMoney(data->safeData, u);
  // The race board's and the season board's result panels show what each paid.
  struct Panel {
    career::BoardPrize prize;
    Ref<GameObject>& menu;
    Ref<Text>&rank, &coin, &diamond;
    Ref<Image>&medal, &car;
  };
  Panel panels[] = {{career::RacePrize(u), resultMenu, resultRank, resultCoin, resultDiamond, resultMedal, resultCar},
                    {career::SeasonPrize(u), resultMenu2, resultRank2, resultCoin2, resultDiamond2, resultMedal2,
                     resultCar2}};
  for (Panel& p : panels) {
    if (!p.prize.paid) continue;
    SetText(p.coin, std::to_string(p.prize.coins));
    SetText(p.diamond, std::to_string(p.prize.diamonds));
    SetText(p.rank, std::to_string(p.prize.rank));
    ShowMedal(p.prize.rank, p.medal.get(), p.car.get());
    if (&p == &panels[0]) SetText(seasonRewardpoints, "+" + std::to_string(SeasonPoints(p.prize.rank)) + " Season Points");
    if (GameObject* m = p.menu.get()) m->SetActive(true);
  }
  career::World world = data->world();
  career::ApplyPrizeCars(world, u);
  // Saved at once in both directions (a prize car taken back must not reappear from an
  // older save).
  data->saveSafe();
}

int32_t LeaderManager::SeasonPoints(int32_t rank) const {
  return rank >= 1 && size_t(rank) <= f1points.size() ? f1points[size_t(rank - 1)] : 0;
}

void LeaderManager::hideResultMenu() { Close(resultMenu.get()); }
void LeaderManager::hideResultMenu2() { Close(resultMenu2.get()); }
