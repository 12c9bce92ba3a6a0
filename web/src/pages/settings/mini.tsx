import { ChoiceRow, Group, Heading, PreviewRow } from "./controls";
import { EdgeIcon, FillDrawing, MiniDrawing, ProgressDrawing } from "./schematics";

const edgeTitles = ["Сверху", "Снизу", "Слева", "Справа"];

export function MiniSection() {
  return (
    <>
      <Group>
        <PreviewRow label="Стиль" sub="Маленький плеер у края окна, пока большой закрыт" keyName="mini" draw={(i) => <MiniDrawing index={i} />} />
      </Group>
      <Heading>Вид</Heading>
      <Group>
        <ChoiceRow
          label="Позиция"
          sub="У какого края окна он стоит"
          keyName="edge"
          class="icons"
          options={edgeTitles.map((_, i) => (
            <EdgeIcon edge={i} />
          ))}
          titles={edgeTitles}
        />
        <PreviewRow label="Фон" sub="Чем залит мини плеер" keyName="fill" draw={(i) => <FillDrawing index={i} />} />
        <PreviewRow label="Прогресс" sub="Как видно, сколько трека прошло" keyName="progress" draw={(i) => <ProgressDrawing index={i} />} />
        <ChoiceRow label="Обложка" sub="Форма обложки в мини плеере" keyName="round" />
        <ChoiceRow label="Форма" sub="Форма самого мини плеера" keyName="capsule" />
      </Group>
    </>
  );
}
