import { setPrivacy } from "../../state/library/library";
import { state } from "../../state/core/ui_state";
import { Group, Heading, Row, SwitchRow } from "./controls";

const everyone: readonly string[] = ["Все", "Друзья", "Никто"];

// key, label, sub-label, options, the choice shown while the key is absent
type PrivacyRow = readonly [string, string, string, readonly string[], number];

const rows: readonly PrivacyRow[] = [
  ["online", "Онлайн статус", "Видно ли другим, что вы сейчас в сети", everyone, 1],
  ["activity", "Активность", "Статус и текущий трек", everyone, 1],
  ["friends", "Количество друзей", "Кто видит, сколько у вас друзей", everyone, 1],
  ["stats", "Статистика профиля", "Число прослушиваний и суммарная длительность", everyone, 2],
  ["lists", "Плейлисты", "Ваши открытые плейлисты в профиле", everyone, 0],
  ["likes", "Любимое", "Треки, которые вы лайкнули", everyone, 2],
  ["device", "Устройство", "Кто видит, с ПК или телефона вы слушаете", everyone, 1],
  ["dates", "Даты активности", "Когда вы зарегистрировались и заходили", everyone, 1],
  ["requests", "Заявки в друзья", "Кто может позвать вас в друзья", ["Все", "Друзья друзей", "Никто"], 0],
];

const together: readonly PrivacyRow[] = [
  ["queue", "Кто кидает треки в очередь", "Друг предлагает трек, вы решаете", ["Друзья", "Выбранные", "Никто"], 0],
  ["listen", "Слушать с вами", "Друг подключается к тому, что играет у вас", ["Сразу", "Спрашивать", "Никто"], 1],
];

function PrivacyChoice({ row: [key, label, sub, options, fallback] }: { row: PrivacyRow }) {
  const stored = state.lib.Privacy[key];
  const chosen = stored === 0 || stored === 1 || stored === 2 ? stored : fallback;
  return (
    <Row label={label} sub={sub}>
      <div class="choice" role="group" aria-label={label}>
        {options.map((option, i) => (
          <button
            type="button"
            key={option}
            aria-pressed={chosen === i}
            class={chosen === i ? "active" : ""}
            onClick={() => setPrivacy(key, i)}
          >
            {option}
          </button>
        ))}
      </div>
    </Row>
  );
}

export function PrivacySection() {
  return (
    <>
      <Group>
        <SwitchRow
          keyName="onlineMeta"
          label="Тексты и обложки"
          sub="Искать по исполнителю, названию, альбому и длительности"
        />
        <SwitchRow
          keyName="onlineLocal"
          label="Для моих файлов"
          sub="Передавать эти данные каталогам для поиска оформления"
        />
      </Group>
      <Group>
        {rows.map((row) => (
          <PrivacyChoice key={row[0]} row={row} />
        ))}
      </Group>
      <Heading>Очередь и слушать вместе</Heading>
      <Group>
        {together.map((row) => (
          <PrivacyChoice key={row[0]} row={row} />
        ))}
      </Group>
    </>
  );
}
