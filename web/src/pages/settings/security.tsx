import { KeyIcon, MailIcon, MonitorIcon, QrIcon, UserIcon, DiscordIcon } from "../../components/icons";
import { settings } from "../../settings";
import { tr } from "../../state/core/i18n";
import { Dialogs } from "../../state/core/names";
import { openModal, openPage, state } from "../../state/core/ui_state";
import { Group, Heading, Row } from "./controls";
import { deviceLabel } from "../../state/shell/system_name";

function Change(props: { disabled: boolean; onClick: () => void }) {
  return (
    <button type="button" class="soft" disabled={props.disabled} onClick={props.onClick}>
      {tr("Изменить", "Change")}
    </button>
  );
}

export function SecuritySection() {
  const guest = state.token === "";
  // Password and mail belong to the outside provider for its accounts.
  const outsideProvider = state.provider !== "" || state.external;
  return (
    <>
      <Group>
        <Row icon={<UserIcon />} label={tr("Юзернейм", "Username")} sub={"@" + state.name}>
          <Change disabled={guest} onClick={() => openPage("profile")} />
        </Row>
        <Row icon={<KeyIcon />} label={tr("Пароль", "Password")} sub="••••••••">
          <Change disabled={guest || outsideProvider} onClick={() => openModal(Dialogs.password)} />
        </Row>
        <Row icon={<MailIcon />} label={tr("Почта", "Email")} sub={state.mail || tr("Не указана", "Not set")}>
          <Change disabled={guest || outsideProvider} onClick={() => openModal(Dialogs.mail)} />
        </Row>
      </Group>
      <Heading>Способ входа</Heading>
      <Group>
        <Row
          icon={<img src="/mark.svg" width={20} height={20} alt="" />}
          label="Vellomar"
          sub={state.provider === "sso" ? "Текущий аккаунт" : "Google и почта на " + settings.sso_host}
        />
        <Row
          icon={<DiscordIcon />}
          label="Discord"
          sub={state.provider === "discord" ? "Текущий аккаунт" : "Отдельный профиль при входе через Discord"}
        />
      </Group>
      <Heading>Устройства</Heading>
      <Group>
        <Row icon={<MonitorIcon />} label={deviceLabel(state.name)} sub="Текущее устройство">
          <button type="button" class="soft" onClick={() => openModal(Dialogs.signOut)}>
            Выйти
          </button>
        </Row>
        <Row icon={<QrIcon />} label="Войти на другом устройстве" sub="Вход по коду пока недоступен">
          <button type="button" class="soft" disabled>
            Ввести код
          </button>
        </Row>
      </Group>
    </>
  );
}
