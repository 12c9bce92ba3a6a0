import { ChoiceRow, Group, Heading, IconChoiceRow, PreviewRow } from "./controls";
import { EdgeIcon, edgeTitles, FillDrawing, MiniDrawing, ProgressDrawing } from "./schematics";

export function MiniSection() {
  return (
    <>
      <Group>
        <PreviewRow
          label="Стиль"
          sub="Маленький плеер у края окна, пока большой закрыт"
          keyName="mini"
          draw={(i) => <MiniDrawing index={i} />}
        />
      </Group>
      <Heading>Вид</Heading>
      <Group>
        <IconChoiceRow
          label="Позиция"
          sub="У какого края окна он стоит"
          keyName="edge"
          titles={edgeTitles}
          draw={(i) => <EdgeIcon edge={i} />}
        />
        <PreviewRow label="Фон" sub="Чем залит мини плеер" keyName="fill" draw={(i) => <FillDrawing index={i} />} />
        <PreviewRow
          label="Прогресс"
          sub="Как видно, сколько трека прошло"
          keyName="progress"
          draw={(i) => <ProgressDrawing index={i} />}
        />
        <ChoiceRow label="Обложка" sub="Форма обложки в мини плеере" keyName="round" />
        <ChoiceRow label="Форма" sub="Форма самого мини плеера" keyName="capsule" />
      </Group>
    </>
  );
}
