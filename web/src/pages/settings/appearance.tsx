import { fontFamily, fontGroups } from "../../state/core/appearance";
import { fontResolves } from "../../state/core/font_check";
import { pref } from "../../state/core/prefs";
import { chooseFontFamily, storePref } from "../../state/shell/settings";
import {
  ChoiceGroup,
  ChoiceRow,
  IconChoiceRow,
  Group,
  Heading,
  PrefSlider,
  PreviewCards,
  PreviewRow,
  Row,
  SwitchRow,
} from "./controls";
import { EdgeIcon, edgeTitles, NavStyleDrawing, PaletteDrawing, RadiusDrawing } from "./schematics";

// Only fonts this system can draw, and the chosen one whatever it is: when the
// system lacks it, its sample shows the stand-in the engine draws instead.
function FontCards() {
  const current = pref("font");
  return (
    <div class="fonts" data-pref="font">
      {fontGroups[pref("family")]
        .filter((font) => font === current || fontResolves(font))
        .map((font) => (
          <button
            type="button"
            key={font}
            class={"fontCard" + (current === font ? " active" : "")}
            aria-pressed={current === font}
            onClick={() => storePref("font", font)}
          >
            <span class="sample" style={{ fontFamily: `${fontFamily(font)}, Arial, sans-serif` }}>
              Aa
            </span>
            <small>{font}</small>
            {!fontResolves(font) && <em class="missing">нет в системе</em>}
          </button>
        ))}
    </div>
  );
}

// Texts here are Russian in both languages.
export function AppearanceSection() {
  const trans = pref("trans");
  return (
    <>
      <Group>
        <ChoiceRow label="Тема" sub="Тёмный, светлый или как в системе" keyName="theme" />
        <PreviewRow
          label="Цвет"
          sub="Готовые палитры, цвета обложки или своя тема"
          keyName="palette"
          draw={(i) => <PaletteDrawing index={i} />}
        />
        <Row label="Прозрачность" sub="Стекло включается само, когда стоит свой фон">
          <button
            type="button"
            class={"soft" + (trans ? " active" : "")}
            data-pref="trans"
            aria-pressed={trans}
            onClick={() => storePref("trans", !trans)}
          >
            Выбрать
          </button>
        </Row>
        {trans && (
          <Row>
            <PrefSlider keyName="glass" label="Непрозрачность" unit="%" />
          </Row>
        )}
      </Group>
      <Heading>Текст</Heading>
      <Group>
        <ChoiceRow
          stacked
          label="Шрифт"
          sub="Каким шрифтом написано всё приложение"
          keyName="family"
          onPick={chooseFontFamily}
        />
        <Row stacked>
          <FontCards />
        </Row>
        <ChoiceRow label="Размер шрифта" sub="Текст и всё вокруг него станет крупнее или меньше" keyName="size" />
        <ChoiceRow stacked label="Жирность шрифта" sub="Насколько толстые буквы в обычном тексте" keyName="weight" />
      </Group>
      <Heading>Форма</Heading>
      <Group>
        <Row stacked label="Скругление углов" sub="Насколько круглые углы у панелей, обложек и кнопок">
          <RadiusDrawing radius={pref("radius")} />
          <ChoiceGroup keyName="radius" />
        </Row>
        <SwitchRow keyName="service" label="Показывать площадки" sub="Значок сервиса рядом с длительностью трека" />
        <Row stacked label="Кнопки окна" sub="Как выглядят кнопки свернуть, развернуть и закрыть">
          <RadiusDrawing radius={pref("radius")} buttons={pref("buttons")} />
          <ChoiceGroup keyName="buttons" />
        </Row>
        <ChoiceRow
          stacked
          label="Масштаб в окне"
          sub="Размер всего интерфейса, когда окно не на весь экран"
          keyName="zoom"
        />
        <ChoiceRow
          stacked
          label="Масштаб на весь экран"
          sub="Размер интерфейса, когда окно развёрнуто"
          keyName="fullScale"
        />
      </Group>
      <Heading>Вкладки</Heading>
      <Group>
        <IconChoiceRow
          label="Позиция вкладок"
          sub="У какого края окна стоит панель вкладок"
          keyName="nav"
          titles={edgeTitles}
          draw={(i) => <EdgeIcon edge={i} />}
        />
        <Row stacked label="Стиль вкладок" sub="Как выглядит панель вкладок">
          <PreviewCards keyName="navStyle" draw={(i) => <NavStyleDrawing index={i} />} />
        </Row>
        <ChoiceRow label="Поиск" sub="Как открывается поиск" keyName="searchStyle" />
        <SwitchRow keyName="autoHide" label="Скрытие элементов" sub="Неактивные панели прячутся" />
      </Group>
    </>
  );
}
