import type { JSX } from "preact";
import { IconButton } from "../../components/icon_button";
import { CursorIcon, ImageIcon, KnobIcon, UploadIcon, WaveIcon } from "../../components/icons";
import { pickImageSlot, type ImageSlot } from "../../state/look/images";
import { Dialogs, Sections } from "../../state/core/names";
import { pref } from "../../state/core/prefs";
import { applyPreset, savePreset, storePref } from "../../state/shell/settings";
import { openModal, openSection } from "../../state/core/ui_state";
import { Group, Heading, Row } from "./controls";

const slotLabels: Record<ImageSlot, string> = { bg: "Фон", cover: "Обложка", cursor: "Курсор", knob: "Ползунок" };

function SlotRow(props: { slot: ImageSlot; sub: string; icon: JSX.Element }) {
  const label = slotLabels[props.slot];
  return (
    <Row icon={props.icon} label={label} sub={props.sub}>
      <span data-pref={props.slot}>
        <IconButton label={label} onClick={() => void pickImageSlot(props.slot)}>
          <UploadIcon />
        </IconButton>
      </span>
    </Row>
  );
}

// Texts here are Russian in both languages.
export function CustomSection() {
  const set = (["bg", "cover", "cursor", "knob"] as const).filter((slot) => pref(slot) !== "");
  const preset = pref("preset");
  return (
    <>
      <Group>
        <SlotRow slot="bg" sub="За всем окном приложения" icon={<ImageIcon />} />
        <SlotRow slot="cover" sub="Вместо обложек треков" icon={<ImageIcon />} />
        <Row icon={<WaveIcon />} label="Визуализатор" sub="На обложке, пока играет музыка">
          <IconButton label="Визуализатор" onClick={() => openSection(Sections.player)}>
            <WaveIcon />
          </IconButton>
        </Row>
        <SlotRow slot="cursor" sub="Вместо указателя мыши" icon={<CursorIcon />} />
        <SlotRow slot="knob" sub="На бегунке ползунков" icon={<KnobIcon />} />
      </Group>
      <Heading>Ваши файлы</Heading>
      <div class="group files">
        {set.length > 0 ? (
          <div class="chips">
            {set.map((slot) => (
              <button type="button" key={slot} class="soft" onClick={() => storePref(slot, "")}>
                {"Убрать · " + slotLabels[slot]}
              </button>
            ))}
          </div>
        ) : (
          <div class="empty">
            <b>Файлов пока нет</b>
            <small class="muted">Загрузите картинку с компьютера или вставьте прямую ссылку</small>
          </div>
        )}
        <div class="actions">
          <button type="button" class="soft" onClick={() => void pickImageSlot("bg")}>
            Файл
          </button>
          <button type="button" class="soft" onClick={() => openModal(Dialogs.background)}>
            Ссылка
          </button>
        </div>
      </div>
      <Heading>Пресеты</Heading>
      <div class="group files" data-pref="preset">
        <div class="empty">
          <b>{preset ? "Мой пресет" : "Пресетов пока нет"}</b>
          <small class="muted">Пресет запоминает палитру, тему и скругления</small>
        </div>
        <div class="actions">
          <button type="button" class="soft" onClick={savePreset}>
            Сохранить
          </button>
          <button type="button" class="soft" disabled={!preset} onClick={applyPreset}>
            Применить
          </button>
        </div>
      </div>
    </>
  );
}
